#include "shell/kzshell.h"

int main(int argc, char *argv[])
{
    return kzRunApplication(argc, argv);
}
