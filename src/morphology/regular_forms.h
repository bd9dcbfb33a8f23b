#pragma once
// The forms the regular patterns of the three conjugations (-ar, -er, -ir) give. They tell a regular
// form (casa from casar, which a learner meets far more often as the noun) from an irregular one
// (pus from pôr, são from ser), for the choice between a verb and a noun (see verb_choice.h).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lexivo::morphology {

// The regular form of `infinitive` for a reading's tags (those after the verb class, such as
// pri p3 sg, or pp f pl); nothing for an infinitive of no regular conjugation (pôr) or tags the
// patterns do not cover.
std::optional<std::string> regularForm(std::string_view infinitive, const std::vector<std::string>& tags);

}  // namespace lexivo::morphology
