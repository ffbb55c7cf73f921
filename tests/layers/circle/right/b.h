#pragma once

#include "left/c.h"
