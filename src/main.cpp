/*
 * Calls useHugePageHeap before kzRunApplication, whose result becomes the exit code.
 */
#include "app/kzhugepageheap.h"
#include "shell/kzshell.h"

int main(int argc, char *argv[])
{
    kzmemory::useHugePageHeap(argv);
    return kzRunApplication(argc, argv);
}
