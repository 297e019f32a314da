// Program entry of the kernel.
int main() {
    return 0;
}
