// The steps of the sync plan on their own: reading the choice, classifying what the local vault, the base
// and the heads are to each other, the decision table, the nodes a plan may rest on, and what the synced
// result keeps of the copies a choice leaves behind.

#include "app/src/drive/choice.h"
#include "app/src/drive/decide.h"
#include "app/src/drive/plan.h"
#include "app/src/drive/verified_nodes.h"
#include "tests/app/drive_support.h"
#include "tests/support/platform/manual_clock.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace vesmar_app::drive;
using vesmar_core::Envelope;
using vesmar_test::KnownVault;

constexpr std::string_view kOpenFirst = "Open eerst een kluis of kies een bestaande versie uit de map.";
constexpr std::string_view kChanged = "Deze versie is ondertussen veranderd. Controleer de map opnieuw.";
constexpr std::string_view kFailureText =
    "Een Vesmar-versie in de map is ongeldig of hoort bij een andere kluis. Je lokale kluis blijft bewaard.";

constexpr std::string_view kId1 = "0b3e8a52-6c1d-4f7e-9a2b-3c4d5e6f7a81";
constexpr std::string_view kId2 = "0b3e8a52-6c1d-4f7e-9a2b-3c4d5e6f7a82";
constexpr std::string_view kId3 = "0b3e8a52-6c1d-4f7e-9a2b-3c4d5e6f7a83";

// Parsing keeps the spelling, so an upper-case id stays unequal to its lower-case form. A text
// that is no id throws in `value` and fails the test.
NodeId id_of(std::string_view text) {
    return NodeId::parse(text).value();
}

// Turns a choice or its error into one line, so that a table can expect either in the same column.
// The error's own text is returned, which makes its wording part of the test.
std::string shown(const vesmar_core::Result<Choice>& choice) {
    if (!choice) {
        return std::string(choice.error());
    }
    if (std::holds_alternative<NoChoice>(*choice)) {
        return "none";
    }
    if (std::holds_alternative<KeepLocal>(*choice)) {
        return "local";
    }
    if (const auto* take = std::get_if<TakeNode>(&*choice)) {
        return "take " + take->id.text();
    }
    return "import " + std::get<ImportNode>(*choice).id.text();
}

TEST(DriveChoice, ReadOnceWithItsIdDecoded) {
    const std::string id(kId1);
    const std::string upper = "0B3E8A52-6C1D-4F7E-9A2B-3C4D5E6F7A81";
    struct Case {
        std::optional<std::string> text;
        std::string expected;
    };
    // An absent text is no choice, whereas a text that is present must be `local`, an id, or
    // `import:` and an id. Braces, the urn prefix and a form without hyphens are common spellings
    // of a UUID and are refused too. The last row has 35 of the 36 characters.
    const std::vector<Case> cases = {
        {std::nullopt, "none"},
        {"local", "local"},
        {id, "take " + id},
        // A head's id may be written in upper case; it is chosen by its exact text.
        {upper, "take " + upper},
        {"import:" + id, "import " + id},
        {"import:" + upper, "import " + upper},
        // Texts that no head's id can be.
        {"", std::string(kChanged)},
        {"Local", std::string(kChanged)},
        {"local ", std::string(kChanged)},
        {"import:", std::string(kChanged)},
        {"import:local", std::string(kChanged)},
        {"import:import:" + id, std::string(kChanged)},
        {"Import:" + id, std::string(kChanged)},
        {"{" + id + "}", std::string(kChanged)},
        {"urn:uuid:" + id, std::string(kChanged)},
        {"0b3e8a526c1d4f7e9a2b3c4d5e6f7a81", std::string(kChanged)},
        {id + " ", std::string(kChanged)},
        {id.substr(0, 35), std::string(kChanged)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(parse_choice(c.text)), c.expected) << c.text.value_or("(none)");
    }
}

// The flags of a situation in a line a table can hold.
std::string flags(const Situation& s) {
    // Names appear in the order of the `add` calls, so expected texts must keep it: local and
    // heads_agree together read `local agree`.
    std::string out;
    const auto add = [&](bool set, std::string_view name) {
        if (set) {
            out += out.empty() ? "" : " ";
            out += name;
        }
    };
    add(s.local, "local");
    add(s.local_unchanged, "unchanged");
    add(s.heads_agree, "agree");
    add(s.local_matches, "matches");
    add(s.heads_as_known, "known");
    return out;
}

TEST(DriveClassify, WhatTheLocalVaultTheBaseAndTheHeadsAreToEachOther) {
    struct Case {
        std::string name;
        // Entry i of `prints.heads` belongs to entry i of `heads` below, so both lists must have
        // the same length. The letters stand for contents: equal letters under different ids are
        // equal content.
        Prints prints;
        Base base;
        std::vector<std::string_view> heads;
        std::string expected;
    };
    const auto base = [](std::vector<std::string> heads, std::optional<std::string> data) {
        return Base{.folder_id = "f", .heads = std::move(heads), .base_data = std::move(data)};
    };
    const std::string h1(kId1);
    const std::string h2(kId2);
    // `unchanged` holds when the local print equals the base's, also when both are absent. `agree`
    // needs at least one head and equal prints throughout; `matches` needs the local print to
    // equal them as well. Local B, head A and base A give `agree` without `unchanged` or
    // `matches`; local A with heads A and B and base A gives `unchanged` but neither of the
    // others.
    const std::vector<Case> cases = {
        {"nothing anywhere", {}, {}, {}, "unchanged known"},
        {"a first local vault", {.local = "A"}, {}, {}, "local known"},
        {"in step with the one head",
         {"A", {"A"}},
         base({h1}, "A"),
         {kId1},
         "local unchanged agree matches known"},
        {"a new head while unchanged", {"A", {"B"}}, base({h1}, "A"), {kId2}, "local unchanged agree"},
        {"a local change over the known head", {"B", {"A"}}, base({h1}, "A"), {kId1}, "local agree known"},
        {"heads that differ", {"A", {"A", "B"}}, base({h1}, "A"), {kId1, kId2}, "local unchanged"},
        {"heads alike in content agree",
         {"A", {"B", "B"}},
         base({h1}, "A"),
         {kId2, kId3},
         "local unchanged agree"},
        {"known heads in another order and repeated",
         {"A", {"A", "A"}},
         base({h2, h1, h2}, "A"),
         {kId1, kId2},
         "local unchanged agree matches known"},
        // A checkpoint of the synced state under a new id.
        {"a checkpoint under a local change", {"B", {"A"}}, base({h1}, "A"), {kId3}, "local agree known"},
        {"a checkpoint without a local vault",
         {.local = std::nullopt, .heads = {"A"}},
         base({h1}, "A"),
         {kId3},
         "agree"},
        {"differing heads, one of them the synced state",
         {"B", {"A", "C"}},
         base({h1}, "A"),
         {kId2, kId3},
         "local"},
        {"no local vault and a base that had one",
         {.local = std::nullopt, .heads = {}},
         base({}, "A"),
         {},
         "known"},
        {"a local vault and a base without one", {.local = "A"}, base({}, std::nullopt), {}, "local known"},
    };
    for (const auto& c : cases) {
        std::vector<NodeId> ids;
        for (const auto head : c.heads) {
            ids.push_back(id_of(head));
        }
        // `known` compares the head ids with the base's as sets, so h2, h1, h2 equals kId1, kId2.
        // With a local vault present, heads under new ids count as known too if they agree and
        // hold the base's content: head kId3 with print A over base A does, while the same head
        // without a local vault doesn't.
        const Situation got = classify(c.prints, c.base, ids);
        EXPECT_EQ(flags(got), c.expected) << c.name;
        EXPECT_EQ(got.heads, ids) << c.name;
    }
}

std::string shown(const vesmar_core::Result<Decision>& decision) {
    if (!decision) {
        return std::string(decision.error());
    }
    std::string out;
    // The head's place counts from 0 and is shown for `Head` alone. The suffix `chosen` tells a
    // decision that came from a choice from the same verdict reached by the table.
    switch (decision->verdict) {
    case Verdict::Conflict:
        out = "conflict";
        break;
    case Verdict::Pending:
        out = "pending";
        break;
    case Verdict::Local:
        out = "local";
        break;
    case Verdict::Head:
        out = "head " + std::to_string(decision->head);
        break;
    }
    return decision->chosen ? out + " chosen" : out;
}

TEST(DriveDecide, TheDecisionTable) {
    // A situation from its flags, with `heads` of the three ids.
    const auto situation = [](std::string_view set, std::size_t heads) {
        // Sets the flags by hand from letters: L local, U unchanged, A heads agree, M matches, K
        // as known. No letter is derived from another, so a row has to be consistent by itself.
        // `heads` takes ids from the front: 2 gives kId1 and kId2.
        Situation s{.local = set.find('L') != std::string_view::npos};
        const std::vector<std::string_view> ids = {kId1, kId2, kId3};
        for (std::size_t i = 0; i < heads; ++i) {
            s.heads.push_back(id_of(ids[i]));
        }
        s.local_unchanged = set.find('U') != std::string_view::npos;
        s.heads_agree = set.find('A') != std::string_view::npos;
        s.local_matches = set.find('M') != std::string_view::npos;
        s.heads_as_known = set.find('K') != std::string_view::npos;
        return s;
    };
    struct Case {
        std::string name;
        Situation situation;
        Choice choice;
        // Matters where taking a head would replace the local content: `LUA` with one head gives
        // head 0 when true and pending when false. `LAM` gives head 0 even when false, since the
        // local vault already holds that content. With nothing local and no heads, false waits and
        // true is refused.
        bool can_pull = true;
        std::string expected;
    };
    const Choice none = NoChoice{};
    // Without a choice, heads that don't agree are a conflict, with or without a local vault. When
    // they agree the two sides are weighed: `LUA` moves to the head, `LAK` keeps the local vault,
    // and `LA` is a conflict because both changed. `A` alone also asks, so the folder's version is
    // not taken over unasked.
    const std::vector<Case> cases = {
        // Without a choice.
        {"diverging heads", situation("LUK", 2), none, true, "conflict"},
        {"diverging heads without a local vault", situation("U", 2), none, true, "conflict"},
        {"a local change and a new head", situation("LA", 1), none, true, "conflict"},
        {"a device without a local vault is offered the folder's version", situation("A", 1), none, false,
         "conflict"},
        {"a local change equal to the new head", situation("LAM", 1), none, false, "head 0"},
        {"a new head while unchanged", situation("LUA", 1), none, true, "head 0"},
        {"a new head while unchanged waits while the page is busy", situation("LUA", 1), none, false,
         "pending"},
        {"a local change over the known head", situation("LAK", 1), none, false, "local"},
        {"a local change the known heads hold already", situation("LAMK", 1), none, false, "head 0"},
        {"in step with the known head", situation("LUAMK", 1), none, false, "head 0"},
        {"an empty folder and a local vault", situation("LK", 0), none, false, "local"},
        {"an empty folder and nothing local waits", situation("UK", 0), none, false, "pending"},
        {"an empty folder and nothing local cannot be pulled", situation("UK", 0), none, true,
         std::string(kOpenFirst)},
        // With a choice, whatever the situation and the page.
        {"keep local over diverging heads", situation("LK", 2), KeepLocal{}, false, "local chosen"},
        {"keep local without a local vault", situation("AK", 1), KeepLocal{}, true, std::string(kOpenFirst)},
        {"take the second head", situation("LUK", 2), TakeNode{id_of(kId2)}, false, "head 1 chosen"},
        {"take the head in step with the local vault", situation("LUAMK", 1), TakeNode{id_of(kId1)}, true,
         "head 0 chosen"},
        {"take an id that is no head", situation("LUK", 2), TakeNode{id_of(kId3)}, true,
         std::string(kChanged)},
        {"take from an empty folder", situation("LK", 0), TakeNode{id_of(kId1)}, true, std::string(kChanged)},
        {"take the upper-case spelling of a head's id", situation("LUK", 2),
         TakeNode{id_of("0B3E8A52-6C1D-4F7E-9A2B-3C4D5E6F7A82")}, true, std::string(kChanged)},
        {"import a head without a local vault", situation("A", 2), ImportNode{id_of(kId2)}, false,
         "head 1 chosen"},
        {"import an id that is no head", situation("L", 1), ImportNode{id_of(kId3)}, true,
         std::string(kChanged)},
    };
    for (const auto& c : cases) {
        // A choice settles even `LUK` with two heads, and `can_pull` being false doesn't hold it
        // back. It is still checked: keeping local needs a local vault, and a taken or imported id
        // must equal a head's text exactly. kId2 out of two heads gives place 1; kId3, or kId2 in
        // upper case, is refused.
        EXPECT_EQ(shown(decide(c.situation, c.choice, c.can_pull)), c.expected) << c.name;
    }
}

TEST(DriveVerifiedNodes, ScannedNodesAreVerifiedOnceForTheSessionThatDidIt) {
    KnownVault vault;
    const Node good = new_node(NodeId::random(), vault.envelope("een"), {}, vault.session, 1);
    Node altered = good;
    altered.body.created_at = 2; // the tag no longer matches
    vesmar_app::Poisonable<KnownNodes> known;
    const auto keep = [&](std::vector<Node> nodes) {
        // The list given to `known` and the one returned are the same vector, so the write to
        // `fine` further down changes the remembered scan as well.
        auto scanned = std::make_shared<std::vector<Node>>(std::move(nodes));
        known.lock()->replace({}, scanned);
        return ScannedNodes(scanned);
    };
    const auto result = [](const vesmar_core::Result<VerifiedNodes>& verified) {
        return verified ? std::string("verified") : std::string(verified.error());
    };

    const ScannedNodes bad = keep({good, altered});
    EXPECT_EQ(result(verify_scanned(bad, vault.session, "sessie-a", known)), kFailureText);
    EXPECT_FALSE(known.lock()->verified(bad, "sessie-a")) << "a failed verification is not remembered";

    const ScannedNodes fine = keep({good});
    const auto verified = verify_scanned(fine, vault.session, "sessie-a", known);
    ASSERT_TRUE(verified);
    EXPECT_EQ(&verified->nodes(), fine.get()) << "the scan's nodes are not copied";
    EXPECT_EQ(&verified->session(), &vault.session);
    EXPECT_TRUE(known.lock()->verified(fine, "sessie-a"));
    // The same files for the same session are not verified again; another session verifies for itself.
    (*fine)[0] = altered;
    EXPECT_EQ(result(verify_scanned(fine, vault.session, "sessie-a", known)), "verified");
    EXPECT_EQ(result(verify_scanned(fine, vault.session, "sessie-b", known)), kFailureText);
    EXPECT_EQ(result(verify_nodes(*fine, vault.session)), kFailureText);
}

class Applied : public ::testing::Test {
protected:
    KnownVault vault;
    vesmar_app::ManualClock clock;
    IdSource ids;
    const std::string folder = "3f2c2b6e-8d1a-4c3b-9e4f-5a6b7c8d9e0f";
    Envelope e1 = vault.envelope("een");
    Envelope e2 = vault.envelope("twee");
    Envelope e3 = vault.envelope("drie");

    // Each call draws a new id, so two calls with one envelope give different nodes alike in
    // content. The parents decide what is a head: a node named as a parent by another is not one.
    Node node(const Envelope& envelope, std::vector<NodeId> parents = {}) const {
        return new_node(NodeId::random(), envelope, std::move(parents), vault.session, 1'750'000'000'000);
    }
};

TEST_F(Applied, ACopyLeftBehindIsKeptOnceLocalFirstThenTheHeadsInOrder) {
    // Parent of the nodes below, so `root` is no head in the cases; where een is kept, it comes
    // from the local vault.
    const Node root = node(e1);
    const Node to_two = node(e2, {root.body.id});
    const Node to_three = node(e3, {root.body.id});
    const Node also_three = node(e3, {root.body.id});
    const Node back_to_one = node(e1, {root.body.id});
    struct Case {
        std::string name;
        std::optional<Envelope> local;
        std::vector<Node> nodes;
        std::string choice;
        std::vector<std::string> kept; // the titles of the reserve copies, in order
    };
    const auto take = [](const Node& n) { return n.body.id.text(); };
    // The local vault comes first, then the heads as listed, less what was chosen and less content
    // already kept. With local een and heads twee, drie, drie, taking twee keeps een and one drie.
    // With local drie, that copy comes first and the head with drie adds nothing. A taken head
    // equal to the local vault leaves no local copy.
    const std::vector<Case> cases = {
        {"the local vault, then each other head",
         e1,
         {root, to_two, to_three},
         take(to_two),
         {"een", "drie"}},
        {"heads alike in content are kept once",
         e1,
         {root, to_two, to_three, also_three},
         take(to_two),
         {"een", "drie"}},
        {"a head holding the local vault is not kept again",
         e3,
         {root, to_two, to_three},
         take(to_two),
         {"drie"}},
        {"the head in the local vault's place",
         e1,
         {root, back_to_one, to_three},
         take(back_to_one),
         {"drie"}},
        {"keeping local leaves each head", e1, {root, to_two, to_three}, "local", {"twee", "drie"}},
        {"a head taken over without a local vault",
         std::nullopt,
         {root, to_two, to_three},
         take(to_three),
         {"twee"}},
    };
    for (const auto& c : cases) {
        vesmar_app::Record record;
        record.envelope = c.local;
        auto planned = plan(std::move(record), c.nodes, vault.session, folder, true, c.choice, clock, ids);
        ASSERT_TRUE(planned) << c.name << ": " << planned.error();
        ASSERT_TRUE(planned->record) << c.name;
        std::vector<std::string> kept;
        for (const auto& copy : planned->record->archives) {
            kept.push_back(vault.title(Envelope::from_value(copy.at("envelope")).value()));
        }
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}

TEST_F(Applied, TheSessionsDigestComesBackAsThePlanLeftIt) {
    const Node root = node(e1);
    const Node next = node(e2, {root.body.id});
    const std::vector<Node> nodes = {root, next};
    const auto verified = verify_nodes(nodes, vault.session).value();
    const PlanSetting setting{.folder_id = folder, .can_pull = true, .clock = clock, .ids = ids};
    // Gets the expected digest independently of `plan`, by opening the envelope with the session.
    // The plain vector lets EXPECT_EQ compare the bytes.
    const auto digest_of = [&](const Envelope& envelope) {
        vesmar_core::SecretBytes digest;
        EXPECT_TRUE(vault.session.opens(envelope, digest));
        return std::vector<std::uint8_t>(digest.data(), digest.data() + digest.size());
    };
    const auto bytes = [](const vesmar_core::SecretBytes& digest) {
        return std::vector<std::uint8_t>(digest.data(), digest.data() + digest.size());
    };
    vesmar_app::Record record;
    record.envelope = e1;

    // A conflict opens the local vault only; a pull opens the head it takes over as well.
    auto conflict = plan(record, verified, NoChoice{}, setting);
    ASSERT_TRUE(conflict);
    ASSERT_EQ(conflict->outcome.kind, "conflict");
    EXPECT_EQ(bytes(conflict->checked), digest_of(e1));
    // The digest of the first plan is moved in, so it must be read before this call. This plan
    // takes over twee, and the digest it returns has to be that of e2, not the one it was given.
    auto pulled = plan(record, verified, TakeNode{next.body.id}, setting, std::move(conflict->checked));
    ASSERT_TRUE(pulled);
    EXPECT_EQ(pulled->outcome.kind, "synced");
    EXPECT_EQ(bytes(pulled->checked), digest_of(e2));
}

} // namespace
