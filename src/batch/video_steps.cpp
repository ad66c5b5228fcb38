/*
 * Defines the video batch table, a single entry with no pointer set.
 */
#include "batch/batch.h"

const BatchStep videoSteps[] = {
  {nullptr, false, nullptr, nullptr},
};
