// The name of a message's attachment subdirectory, shared by the decoder and the mail store.
#pragma once

#include "mail/QelMimeDecode.h"
