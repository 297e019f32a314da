#include "kernel/reader/reader.h"
