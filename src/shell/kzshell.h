#pragma once

// Runs the modeller: start-up, the event loop and shut-down. Returns the process exit code.
int kzRunApplication(int argc, char *argv[]);
