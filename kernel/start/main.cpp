// Program entry of the kernel.
#include "kernel/start/start.h"

int main(int argc, char** argv) {
    return start::KernelMain(argc, argv);
}
