// Which reply rule fires: keywords as whole words in any case, before questions, before the
// catch-all; a brand's own rule before an all-brands one.
#include <gtest/gtest.h>

#include "api/replies/match.h"

namespace ztv::api::replies {
namespace {

TEST(ReplyMatch, RuleTable) {
  const std::vector<ReplyRule> rules = {
      {1, "Catch-all", "any", "", "Thanks!", false},
      {2, "Question", "question", "", "We'll answer.", false},
      {3, "Pricing", "keyword", "price, cost, how much", "See our prices.", false},
      {4, "Shipping (brand)", "keyword", " ship ,delivery", "Ships in 2 days.", true},
      {5, "Pricing (brand)", "keyword", "PRICE", "Brand prices.", true},
  };
  struct Case {
    const char* text;
    const char* fires;  // "" for none
  };
  const Case cases[] = {
      {"What's the price?", "Pricing (brand)"},        // keyword beats question; brand rule beats all-brands
      {"How MUCH is it", "Pricing"},                   // a phrase, any case
      {"how much?", "Pricing"},
      {"howmuch is it", "Catch-all"},                  // a phrase must be whole words
      {"priceless work", "Catch-all"},                 // part of a word is no match
      {"The price's fine", "Pricing (brand)"},         // a possessive still holds the word
      {"Do you ship to Porto?", "Shipping (brand)"},   // blanks around keywords do not matter
      {"shipping soon", "Catch-all"},
      {"Open on Sundays?", "Question"},
      {"営業時間は？", "Question"},                     // a full-width question mark
      {"Lovely mug", "Catch-all"},
      {"   ", ""},                                     // nothing written: nothing fires
  };
  for (const auto& c : cases) {
    auto hit = match_reply(rules, c.text);
    EXPECT_EQ(hit ? hit->name : "", c.fires) << c.text;
  }
  // Without a catch-all, a plain remark fires nothing.
  EXPECT_FALSE(match_reply({rules[1], rules[2]}, "Lovely mug"));
  // An empty keyword list never fires.
  EXPECT_FALSE(match_reply({{9, "Empty", "keyword", " , ", "x", false}}, "anything at all"));
}

}  // namespace
}  // namespace ztv::api::replies
