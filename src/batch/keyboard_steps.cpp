/*
 * Defines the keyboard batch table, a single entry with no pointer set.
 */
#include "batch/batch.h"

const BatchStep keyboardSteps[] = {
  {nullptr, false, nullptr, nullptr},
};
