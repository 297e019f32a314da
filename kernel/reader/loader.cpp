#include "kernel/reader/loader.h"
