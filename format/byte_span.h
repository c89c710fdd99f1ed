// The module reads pictures through the codec's own span type.
#pragma once

#include "maki/byte_span.h"
