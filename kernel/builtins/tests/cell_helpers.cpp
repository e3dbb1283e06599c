#include "cell_helpers.h"

namespace ct {

std::string Chars(const std::vector<uint32_t>& nets) {
    std::string s;
    for (uint32_t n : nets) s += Char(n);
    return s;
}

std::vector<std::string> Journal::With(const std::string& part) const {
    std::vector<std::string> out;
    for (const std::string& t : Texts())
        if (t.find(part) != std::string::npos) out.push_back(t);
    return out;
}

}  // namespace ct

namespace {
// The last model of the program is released at its end (each new model
// releases the one before).
class ReleaseLastModel : public ::testing::Environment {
public:
    void TearDown() override { kpe::standin::ReleaseModel(); }
};
const auto* const kReleaseLastModel = ::testing::AddGlobalTestEnvironment(new ReleaseLastModel);
}  // namespace
