#pragma once

#include "top/screen.h"
