#pragma once

// Registers the document services (scene/kzdocumentservices.h): the native file, the node classes
// of the geometry folders, the undo commands of the project's edits, the tools, the views and the
// message box, as the document reaches them from below. The program's start-up calls it, and so
// do the test and benchmark mains, so that a document behaves as it does in the program. Calling
// it again changes nothing.
void kzRegisterServices();
