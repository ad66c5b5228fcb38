/*
 * Looks up the traits of a model in one table, by enum value, by number text or by SNA type. The
 * two bool searches leave the model argument untouched on failure, and snapshotMachine relies on
 * that to keep the running model.
 */
#include "machine/model.h"

namespace {

const ModelTraits models[] = {
    {CpcModel::cpc464, "CPC 464", "464", "cpc464.rom", 64, false, false, false, 0},
    {CpcModel::cpc664, "CPC 664", "664", "cpc664.rom", 64, false, true, true, 1},
    {CpcModel::cpc6128, "CPC 6128", "6128", "cpc6128.rom", 128, true, true, false, 2},
};

}  // namespace

const ModelTraits& modelTraits(CpcModel model) {
  for (const ModelTraits& m : models)
    if (m.model == model) return m;
  // A value outside the table gets the 6128's row, so the reference is valid for any input.
  return models[2];
}

bool modelFromNumber(const std::string& number, CpcModel& model) {
  for (const ModelTraits& m : models)
    if (number == m.number) {
      model = m.model;
      return true;
    }
  return false;
}

bool modelFromSnaType(uint8_t type, CpcModel& model) {
  for (const ModelTraits& m : models)
    if (type == m.snaMachineType) {
      model = m.model;
      return true;
    }
  return false;
}
