/*
 * Keeps one constant table of traits per CPC model and searches it from the top by enum value,
 * option text or SNA machine type.
 */
#include "machine/model.h"

namespace {

// Rows are filled by position, in ModelTraits' field order. SNA numbers don't follow row order:
// the 464 Plus has 5, the 6128 Plus 4.
const ModelTraits models[] = {
    {CpcModel::cpc464, "CPC 464", "464", "cpc464.rom", 64, false, false, false, 0, false, true, true},
    {CpcModel::cpc664, "CPC 664", "664", "cpc664.rom", 64, false, true, true, 1, false, true, true},
    {CpcModel::cpc6128, "CPC 6128", "6128", "cpc6128.rom", 128, true, true, false, 2, false, true, true},
    {CpcModel::cpc464plus, "464 Plus", "464plus", "cpcplus.cpr", 64, false, false, false, 5, true, true, true},
    {CpcModel::cpc6128plus, "6128 Plus", "6128plus", "cpcplus.cpr", 128, true, true, false, 4, true, true, true},
    {CpcModel::gx4000, "GX4000", "gx4000", "cpcplus.cpr", 64, false, false, false, 6, true, false, false},
};

}  // namespace

const ModelTraits& modelTraits(CpcModel model) {
  for (const ModelTraits& m : models)
    if (m.model == model) return m;
  // An enum value without a row gets the 6128, so that row must stay at index 2.
  return models[2];
}

bool modelFromNumber(const std::string& number, CpcModel& model) {
  for (const ModelTraits& m : models)
    if (number == m.number) {
      model = m.model;
      return true;
    }
  // The match is exact and case-sensitive: "464Plus" ends here, with model unchanged.
  return false;
}

bool modelFromSnaType(uint8_t type, CpcModel& model) {
  for (const ModelTraits& m : models)
    if (type == m.snaMachineType) {
      model = m.model;
      return true;
    }
  // Type 3, for one, matches no row. model stays untouched, and snapshotMachine relies on this to
  // keep the running model it stored there beforehand.
  return false;
}
