#include "kernel/values/values.h"
