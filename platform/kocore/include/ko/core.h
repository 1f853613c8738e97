// Everything of the core library in one include.
#pragma once

#include "ko/app.h"
#include "ko/block_pool.h"
#include "ko/factory.h"
#include "ko/json_writer.h"
#include "ko/log.h"
#include "ko/lua_config.h"
#include "ko/md5.h"
#include "ko/mutex.h"
#include "ko/ptr.h"
#include "ko/string.h"
#include "ko/tasks.h"
#include "ko/timer.h"
#include "ko/utf.h"
#include "ko/vfs.h"
