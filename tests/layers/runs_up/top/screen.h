#pragma once

#include "generated.moc"
#include "top_part.h"
