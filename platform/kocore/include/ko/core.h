// Everything of the core library in one include.
#pragma once

#include "ko/log.h"
#include "ko/ptr.h"
#include "ko/string.h"
#include "ko/utf.h"
