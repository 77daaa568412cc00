#include "config/Settings.h"

// Written by the configuration load on the UI thread before any worker
// starts; only read afterwards.
Settings settings;
