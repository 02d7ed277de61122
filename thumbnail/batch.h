// The thumbnail core's front ends and what they share, for code that has not
// yet moved to the headers it uses: the window's walk, pixlette-batch's run
// and the processor count.
#pragma once

#include "core/processors.h"
#include "thumbnail/collection_run.h"
#include "thumbnail/make_thumbnail.h"
#include "thumbnail/thumbnail_settings.h"
#include "thumbnail/window_batch.h"
