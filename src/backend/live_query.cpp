#include "live_query.h"
