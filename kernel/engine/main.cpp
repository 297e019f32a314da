// Program entry of the kernel.
#include "kernel/engine/boot.h"

int main(int argc, char** argv) {
    return engine::KernelMain(argc, argv);
}
