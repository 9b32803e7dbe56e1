#include "realtime_change.h"
