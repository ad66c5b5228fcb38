/*
 * Defines the disk batch table, whose one entry is null and false throughout.
 */
#include "batch/batch.h"

// A const array stays local to its file unless already declared extern.
const BatchStep diskSteps[] = {
  {nullptr, false, nullptr, nullptr},
};
