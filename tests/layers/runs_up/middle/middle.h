#pragma once

#include "base/value.h"
#include "middle_part.h"
