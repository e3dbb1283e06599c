/*
 * Supplies the custom stimulus entry points with bodies that do no work: splitting and creation
 * return 0, the next event time is -1 and Next returns null at once, so a "/custom" formula yields
 * no element formulas.
 */
#include "wiretools/custom.h"
#include <vector>
namespace wtools {
int SplitCustomFormula(const std::string&, std::vector<std::string>&) { return 0; }
CCustomStimulus::CCustomStimulus(int64_t s) : m_start(s) {}
CCustomStimulus::~CCustomStimulus() {}
int CCustomStimulus::Create(const char*, const char*) { return 0; }
int CCustomStimulus::GetValue(int64_t, std::string&) { return 0; }
int64_t CCustomStimulus::GetNextEventTime(int64_t) { return -1; }
const char* CCustomStimulus::GetSignalTypeInfo() const { return nullptr; }
CCustomIterator::CCustomIterator(CCustomStimulus* c) : m_customStim(c) {}
void CCustomIterator::Reset() {}
const CSimpleStimulus* CCustomIterator::Next() { return nullptr; }
}
