// Keeps the kernel library non-empty until the first subsystem lands.
namespace values {
int PlaceholderSymbol = 0;
}
