#include "kernel/reader/printer.h"
