// Out-of-line anchor for the string helpers.
#include "platform/core/Strings.h"
