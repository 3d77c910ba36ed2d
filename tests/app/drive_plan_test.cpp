// The heads of a folder's history and the sync plan's decisions, as tables of histories.

#include "app/src/drive/heads.h"
#include "app/src/drive/plan.h"
#include "tests/app/drive_support.h"
#include "tests/support/platform/manual_clock.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace vesmar_app::drive;
using vesmar_core::Envelope;
using vesmar_core::Json;
using vesmar_test::KnownVault;

// The expected messages are spelled out here in full, so a change of wording in the app fails the
// rows that use them. This one answers a repeated node id, a cycle of parents and a node sealed
// under another vault's key.
constexpr std::string_view kFailureText =
    "Een Vesmar-versie in de map is ongeldig of hoort bij een andere kluis. Je lokale kluis blijft bewaard.";
// Expected when a node names a parent that is neither among the nodes nor listed as retired by one
// of them.
constexpr std::string_view kNotDelivered = "iCloud heeft nog niet alle versies afgeleverd. Je lokale kluis "
                                           "blijft bewaard; Vesmar probeert het opnieuw.";
// The limit lies between the two long rows of `HeadCases`: 64 heads are returned, 65 give this
// text.
constexpr std::string_view kTooManyHeads =
    "Er zijn te veel verschillende versies. Je lokale kluis blijft bewaard.";
// Expected when the base stored for this folder names a head that is not among the folder's nodes.
// A base with another folder id does not lead here.
constexpr std::string_view kBaseMissing = "Een eerder ontvangen versie ontbreekt in de map. Je lokale kluis "
                                          "blijft bewaard. Wacht op iCloud of kies de "
                                          "oorspronkelijke map opnieuw.";
// Expected when there is no local vault to work with: an empty folder that could be pulled from,
// or the choice "local".
constexpr std::string_view kOpenFirst = "Open eerst een kluis of kies een bestaande versie uit de map.";
// Expected when the choice is not exactly the id text of a current head: an older node, the same
// id in braces, or "import:" with nothing after it.
constexpr std::string_view kChanged = "Deze versie is ondertussen veranderd. Controleer de map opnieuw.";
// Expected when the copies a choice has to add would bring the archives above ten and no copy
// marked as saved can make room.
constexpr std::string_view kTooManyCopies =
    "Er zijn te veel conflictarchieven. Exporteer je kopie\u00ebn; er is niets vervangen.";

// Builds signed histories in memory, without a folder on disk. The envelopes are made once for
// each test and shared between nodes and local records, so equal fingerprints in a table stand for
// the same envelope.
class History : public ::testing::Test {
protected:
    // Declared before the envelopes because their initializers call it; members are initialized in
    // the order of declaration.
    KnownVault vault;
    vesmar_app::ManualClock clock;
    // Mutable because the const helper `seen` hands it to `plan`.
    mutable IdSource id_source;
    Envelope e1 = vault.envelope("een");
    Envelope e2 = vault.envelope("twee");
    Envelope e3 = vault.envelope("drie");
    Envelope e4 = vault.envelope("vier");

    // Makes a node with a fresh random id, so two nodes around the same envelope stay distinct.
    // The parents are given as pointers and read for their ids during the call; the node keeps
    // ids, not pointers.
    Node node(const Envelope& envelope, std::vector<const Node*> parents = {}) const {
        std::vector<NodeId> ids;
        for (const Node* parent : parents) {
            ids.push_back(parent->body.id);
        }
        // The creation time is fixed because the conflict reply further down is compared as whole
        // text and contains this number.
        return new_node(NodeId::random(), envelope, std::move(ids), vault.session, 1'750'000'000'000);
    }
    // Works on a copy, so the node passed in stays usable in other rows. The id survives unless
    // `change` touches it, which lets other nodes go on naming the changed node as their parent.
    Node with(Node node, const std::function<void(NodeBody&)>& change) const {
        change(node.body);
        // The tag has to be renewed after the change, since the one `new_node` made belongs to the
        // earlier body.
        retag(node, vault.session);
        return node;
    }
};

// Turns the result into one string a table can compare: the positions of the heads in `nodes`,
// each followed by a comma, or the error text. For the chain {a, b, d} the head is d at position
// 2, which gives "2,".
std::string heads_of(const std::vector<Node>& nodes) {
    auto found = heads(nodes);
    if (!found) {
        return found.error();
    }
    std::string out{};
    for (const Node* head : *found) {
        // The subtraction gives a position because the heads are pointers into `nodes` itself;
        // pointers to copies would make it meaningless.
        out += std::to_string(head - nodes.data()) + ",";
    }
    return out;
}

// Here a is the root, b and c follow a, and d follows b. The rows reorder or leave out nodes of
// this one graph, so the expected positions count within the row and not within the graph.
TEST_F(History, HeadCases) {
    const Node a = node(e1);
    const Node b = node(e2, {&a});
    const Node c = node(e3, {&a});
    const Node d = node(e3, {&b});
    // A checkpoint after b that names a as retired. With it {b, retiring} is complete although b's
    // parent a is absent; without it, as in {b, d}, the same gap means that a file has not
    // arrived.
    const Node retiring = with(node(e2, {&b}), [&](NodeBody& body) { body.retired = {a.body.id}; });
    const Node orphan = node(e2, {&a});
    // A cycle takes two steps: x is made without parents so that y can name its id, then x is
    // changed to name y. As `with` keeps x's id, both links hold.
    Node x = node(e1);
    Node y = node(e2, {&x});
    x = with(x, [&](NodeBody& body) { body.parents = {y.body.id}; });
    // None of these nodes has a parent or a child, so each is a head and the expected text lists
    // every position from 0 to 63.
    std::vector<Node> sixty_four{};
    for (int i = 0; i < 64; ++i) {
        sixty_four.push_back(node(e1));
    }
    std::vector<Node> sixty_five = sixty_four;
    sixty_five.push_back(node(e1));
    std::string all64{};
    for (int i = 0; i < 64; ++i) {
        all64 += std::to_string(i) + ",";
    }
    struct Case {
        std::string name;
        std::vector<Node> nodes;
        std::string expected;
    };
    // Heads come back in the order of the nodes given: {a, c, b} yields "1,2," for c and then b.
    // The chain rows show that a child may stand before its parent.
    const std::vector<Case> cases = {
        {"no nodes", {}, ""},
        {"a chain", {a, b, d}, "2,"},
        {"a chain out of order", {d, a, b}, "0,"},
        {"diverging heads in scan order", {a, c, b}, "1,2,"},
        {"a repeated id", {a, b, b}, std::string(kFailureText)},
        {"a parent not yet delivered", {b, d}, std::string(kNotDelivered)},
        {"a retired parent whose file is gone", {b, retiring}, "1,"},
        {"a retired node is no head", {a, retiring, b}, "1,"},
        {"a retired node still present among the nodes", {retiring, b, a}, "0,"},
        {"a cycle", {x, y}, std::string(kFailureText)},
        {"64 heads", sixty_four, all64},
        {"65 heads", sixty_five, std::string(kTooManyHeads)},
    };
    // The row's name is printed on a failure, and EXPECT lets the remaining rows run.
    for (const auto& row : cases) {
        EXPECT_EQ(heads_of(row.nodes), row.expected) << row.name;
    }
    // `orphan` follows the retired `a` but no checkpoint names it: it stays a head beside the chain.
    EXPECT_EQ(heads_of({b, retiring, orphan}), "1,2,");
}

// One run of `plan` over a stated record and folder.
struct PlanRun {
    // Empty stands for a device without a local vault.
    std::optional<Envelope> local{};
    // Written into the record's meta under "drive", on top of `meta`; empty means that this device
    // has no earlier sync with a folder.
    std::optional<Base> base{};
    std::vector<Node> nodes{};
    // Whether the local vault may be replaced right now. When false, a plain pull answers
    // "pending", while pushes and explicit choices still go through.
    bool can_pull = true;
    // A head's id, "local", or "import:" followed by a head's id; empty for a sync without a
    // decision by the user.
    std::optional<std::string> choice{};
    std::size_t archives = 0;
    Json meta = Json::object();
    // Conflict copies of these envelopes stand after the `archives` empty ones; `saved` of them are
    // marked as saved to a file, the first ones first.
    std::vector<Envelope> held{};
    std::size_t saved = 0;
};

// What a plan did, in a few words a table can hold: the kind (or the error text), whether a node is
// written and its parents, the outcome's envelope, the reserve copies added.
struct Seen {
    // The defaults describe a plan that did nothing, so an expected row states just what differs
    // from that. A refused plan leaves all fields but this one at their defaults.
    std::string result{};
    bool node = false;
    std::vector<std::string> parents{};
    std::optional<std::string> pulled{}; // fingerprint of the outcome's envelope
    // The net growth of the archives, not the number of insertions: when one old copy is dropped
    // for one new copy this is 0, and `kept` shows the exchange.
    std::size_t copies = 0;
    std::vector<std::string> versions{};
    std::optional<std::string> saved{}; // fingerprint of the record's envelope
    // The record's copies, by the fingerprint of their envelopes ("-" for one without), when any
    // envelope was held or saved before the run.
    std::vector<std::string> kept{};
};

// Runs `plan` on records built from a `PlanRun` and reduces the answer to a `Seen`. Nothing is
// stored between runs, so the rows do not depend on one another.
class Plans : public History {
protected:
    // The id of the folder being synced; a base counts when it carries this same id.
    const std::string folder = "3f2c2b6e-8d1a-4c3b-9e4f-5a6b7c8d9e0f";

    // The state after an earlier sync: the heads seen then and the fingerprint of the envelope
    // held then. Comparing the local envelope with that fingerprint tells whether this device has
    // changed since.
    Base base(std::vector<const Node*> heads, const std::optional<Envelope>& data) const {
        Base out{.folder_id = folder, .heads = {}, .base_data = std::nullopt};
        for (const Node* head : heads) {
            out.heads.push_back(head->body.id.text());
        }
        if (data) {
            out.base_data = fingerprint(*data);
        }
        return out;
    }

    // Besides filling `Seen`, this checks rules that hold for every row whatever its expectation
    // says, such as a valid tag on a new node and a base that matches the stored envelope.
    Seen seen(const PlanRun& run) const {
        vesmar_app::Record record;
        record.envelope = run.local;
        record.meta = run.meta;
        // The base goes in after `meta` is assigned, or the assignment would wipe it out. The rows
        // whose meta is not an object leave the base empty.
        if (run.base) {
            record.meta["drive"] = run.base->to_value();
        }
        // The empty copies come first and therefore count as older than the held ones.
        for (std::size_t i = 0; i < run.archives; ++i) {
            record.archives.push_back(Json::object());
        }
        for (std::size_t i = 0; i < run.held.size(); ++i) {
            Json copy = {{"createdAt", "1"}, {"envelope", run.held[i].to_value()}};
            if (i < run.saved) {
                copy["saved"] = true;
            }
            record.archives.push_back(std::move(copy));
        }
        // Taken before the plan as the reference for `copies`. The subtraction is unsigned, so a
        // plan that lost more copies than it added would show up as a huge number and fail its
        // row.
        const std::size_t before = record.archives.size();
        auto planned =
            plan(record, run.nodes, vault.session, folder, run.can_pull, run.choice, clock, id_source);
        // Errors end here, so the checks below see successful plans, including those that answer
        // "pending" or "conflict".
        if (!planned) {
            return Seen{.result = planned.error()};
        }
        Seen out{.result = planned->outcome.kind};
        if (planned->node) {
            out.node = true;
            for (const auto& parent : planned->node->body.parents) {
                out.parents.push_back(parent.text());
            }
            // The new node must carry a tag that this vault's session accepts, as other devices
            // holding the vault check it in the same way.
            EXPECT_TRUE(verify(*planned->node, vault.session).has_value());
        }
        if (planned->outcome.envelope) {
            out.pulled = fingerprint(*planned->outcome.envelope);
        }
        for (const auto& version : planned->outcome.versions) {
            out.versions.push_back(version.id);
        }
        // A record is present when something has to be stored, even if that is just a new base, as
        // when the local vault already equals the single head.
        if (planned->record) {
            out.copies = planned->record->archives.size() - before;
            // Filled just for rows that hold envelopes, so a row with nothing but empty copies
            // need not list them.
            if (!run.held.empty()) {
                for (const Json& copy : planned->record->archives) {
                    out.kept.push_back(copy.contains("envelope")
                                           ? fingerprint(Envelope::from_value(copy.at("envelope")).value())
                                           : "-");
                }
            }
            out.saved = fingerprint(*planned->record->envelope);
            const Base next = Base::from_meta(planned->record->meta);
            EXPECT_EQ(next.folder_id, folder);
            // The new base must describe the envelope stored beside it; otherwise the next sync
            // would take the untouched vault for a local change.
            EXPECT_EQ(next.base_data, out.saved);
            EXPECT_EQ(planned->record->meta.at("enabled"), false);
            // A new node has the earlier heads as its parents and so becomes the single head,
            // which the base must name alone. When no node is written, the base's heads are not
            // checked here.
            if (planned->node) {
                const std::vector<std::string> written = {planned->node->body.id.text()};
                EXPECT_EQ(next.heads, written);
            }
        } else {
            // Without a record nothing may claim success, and no node may be written that the
            // local base would not know about.
            EXPECT_NE(out.result, "synced");
            EXPECT_FALSE(planned->node.has_value());
        }
        return out;
    }
};

// The table walks through the choices of a sync: compare the local envelope and the heads with the
// base, then push, pull, wait, report a conflict or carry out the user's choice.
TEST_F(Plans, DecisionCases) {
    const Node n0 = node(e1);
    const Node n1 = node(e2, {&n0});
    const Node n2 = node(e3, {&n0});
    // A checkpoint of n0 (its envelope unchanged, an older node retired), and another device's
    // resolution that went back to e1 after n1.
    const Node checkpoint = with(node(e1, {&n0}), [&](NodeBody& body) { body.retired = {NodeId::random()}; });
    // Its id is new but its envelope is e1 again. A base on e1 therefore sees no change of content
    // on the other side, and a local e2 is pushed on top instead of giving a conflict.
    const Node back = node(e1, {&n1});
    const auto id = [](const Node& n) { return n.body.id.text(); };
    // Returns an optional so that it fits the fields of `Seen` directly; the `kept` lists need
    // plain strings and dereference it.
    const auto fp = [](const Envelope& e) { return std::optional<std::string>(fingerprint(e)); };
    const auto other = vesmar_core::Session::random_generation();
    auto foreign_items = vesmar_core::parse_json("[]", vesmar_core::DuplicateKeys::Refuse).value();
    // The foreign vault borrows e1's header for a well-formed start, then takes another salt and
    // an unrelated random key, so the known vault's session cannot open what it seals.
    vesmar_core::Envelope foreign_header = e1;
    foreign_header.kdf.salt = "b3RoZXItdmF1bHQtc2FsdC1mb3ItZHJpdmUtdGVzdHM=";
    const auto foreign_session =
        vesmar_core::Session::from_vault_key(foreign_header, vesmar_core::SecretBytes(other.key())).value();
    const Envelope foreign = foreign_session.seal(foreign_items, 5, std::nullopt, std::nullopt).value();
    // Well formed and correctly tagged, but under the foreign session; the row that uses it shows
    // that one such node makes the whole folder fail.
    const Node alien = new_node(NodeId::random(), foreign, {}, foreign_session, 1);

    struct Case {
        std::string name;
        PlanRun run{};
        Seen expected{};
    };
    // Copies follow from what a choice would lose. With heads n1 (e2) and n2 (e3) and n1 chosen,
    // e3 is kept; a local e4 is kept too, giving 2, but a local e1 equal to the base is not,
    // giving 1. If e3 and e4 are already held, nothing is added. With nine copies, one loser makes
    // ten and passes, while two would make eleven and are refused. A chosen head that stands alone
    // needs no new node; two heads need one that joins them.
    const std::vector<Case> cases = {
        {"an empty folder: the local vault is pushed without parents",
         {.local = e1, .can_pull = false},
         {.result = "synced", .node = true, .saved = fp(e1)}},
        {"an empty folder without a local vault waits", {.can_pull = false}, {.result = "pending"}},
        {"an empty folder without a local vault cannot be pulled",
         {.can_pull = true},
         {.result = std::string(kOpenFirst)}},
        {"local matches the only head: nothing to write but the base",
         {.local = e1, .nodes = {n0}, .can_pull = false},
         {.result = "synced", .saved = fp(e1)}},
        {"a new head while unchanged is pulled",
         {.local = e1, .base = base({&n0}, e1), .nodes = {n0, n1}},
         {.result = "synced", .pulled = fp(e2), .saved = fp(e2)}},
        {"a new head while unchanged waits while the page is busy",
         {.local = e1, .base = base({&n0}, e1), .nodes = {n0, n1}, .can_pull = false},
         {.result = "pending"}},
        {"a local change and a new head conflict",
         {.local = e3, .base = base({&n0}, e1), .nodes = {n0, n1}},
         {.result = "conflict", .versions = {id(n1)}}},
        {"a local change equal to the new head needs no node",
         {.local = e2, .base = base({&n0}, e1), .nodes = {n0, n1}},
         {.result = "synced", .saved = fp(e2)}},
        {"a pure local change is pushed while the page is busy",
         {.local = e2, .base = base({&n0}, e1), .nodes = {n0}, .can_pull = false},
         {.result = "synced", .node = true, .parents = {id(n0)}, .saved = fp(e2)}},
        {"a local change over a checkpoint of the synced state is pushed",
         {.local = e2, .base = base({&n0}, e1), .nodes = {n0, checkpoint}, .can_pull = false},
         {.result = "synced", .node = true, .parents = {id(checkpoint)}, .saved = fp(e2)}},
        {"without a local vault a checkpoint of the synced state is offered as a choice",
         {.base = base({&n0}, e1), .nodes = {n0, checkpoint}, .can_pull = false},
         {.result = "conflict", .versions = {id(checkpoint)}}},
        {"a local change over another device's return to the synced state is pushed",
         {.local = e2, .base = base({&n0}, e1), .nodes = {n0, n1, back}},
         {.result = "synced", .node = true, .parents = {id(back)}, .saved = fp(e2)}},
        {"diverging heads conflict even when unchanged",
         {.local = e1, .base = base({&n0}, e1), .nodes = {n0, n1, n2}},
         {.result = "conflict", .versions = {id(n1), id(n2)}}},
        {"choosing one of two heads joins both and keeps the other head; the unchanged local vault is "
         "their common start and needs no copy",
         {.local = e1, .base = base({&n0}, e1), .nodes = {n0, n1, n2}, .choice = id(n1)},
         {.result = "synced",
          .node = true,
          .parents = {id(n1), id(n2)},
          .pulled = fp(e2),
          .copies = 1,
          .saved = fp(e2)}},
        {"choosing one of two heads over a local change keeps the local vault and the other head",
         {.local = e4, .base = base({&n0}, e1), .nodes = {n0, n1, n2}, .choice = id(n1)},
         {.result = "synced",
          .node = true,
          .parents = {id(n1), id(n2)},
          .pulled = fp(e2),
          .copies = 2,
          .saved = fp(e2)}},
        {"a version already held byte for byte is not kept twice",
         {.local = e4, .base = base({&n0}, e1), .nodes = {n0, n1, n2}, .choice = id(n1), .held = {e3, e4}},
         {.result = "synced",
          .node = true,
          .parents = {id(n1), id(n2)},
          .pulled = fp(e2),
          .saved = fp(e2),
          .kept = {*fp(e3), *fp(e4)}}},
        {"choosing local over two heads",
         {.local = e1, .base = base({&n0}, e1), .nodes = {n0, n1, n2}, .choice = "local"},
         {.result = "synced", .node = true, .parents = {id(n1), id(n2)}, .copies = 2, .saved = fp(e1)}},
        {"choosing local equal to the only head",
         {.local = e1, .nodes = {n0}, .choice = "local"},
         {.result = "synced", .saved = fp(e1)}},
        {"choosing local without a local vault",
         {.nodes = {n0}, .choice = "local"},
         {.result = std::string(kOpenFirst)}},
        {"choosing an older node",
         {.local = e1, .nodes = {n0, n1}, .choice = id(n0)},
         {.result = std::string(kChanged)}},
        {"choosing a head by another spelling of its id",
         {.local = e1, .nodes = {n0, n1}, .choice = "{" + id(n1) + "}"},
         {.result = std::string(kChanged)}},
        {"import with an empty id",
         {.local = e1, .nodes = {n0}, .choice = "import:"},
         {.result = std::string(kChanged)}},
        {"ten copies and one loser",
         {.local = e4, .base = base({&n0}, e1), .nodes = {n0, n1}, .choice = id(n1), .archives = 10},
         {.result = std::string(kTooManyCopies)}},
        {"nine copies and one loser",
         {.local = e4, .base = base({&n0}, e1), .nodes = {n0, n1}, .choice = id(n1), .archives = 9},
         {.result = "synced", .pulled = fp(e2), .copies = 1, .saved = fp(e2)}},
        {"nine copies and two losers",
         {.local = e4, .base = base({&n0}, e1), .nodes = {n0, n1, n2}, .choice = id(n1), .archives = 9},
         {.result = std::string(kTooManyCopies)}},
        {"ten copies, the first two saved to a file: the oldest saved one makes room for the loser",
         {.local = e4,
          .base = base({&n0}, e1),
          .nodes = {n0, n1},
          .choice = id(n1),
          .archives = 8,
          .held = {e1, e3},
          .saved = 1},
         {.result = "synced",
          .pulled = fp(e2),
          .saved = fp(e2),
          .kept = {"-", "-", "-", "-", "-", "-", "-", "-", *fp(e3), *fp(e4)}}},
        {"ten copies none of them saved: the loser is refused and nothing is dropped",
         {.local = e4,
          .base = base({&n0}, e1),
          .nodes = {n0, n1},
          .choice = id(n1),
          .archives = 8,
          .held = {e1, e3}},
         {.result = std::string(kTooManyCopies)}},
        {"a base head missing from the folder",
         {.local = e1, .base = base({&n2}, e1), .nodes = {n0, n1}},
         {.result = std::string(kBaseMissing)}},
        {"a base of another folder is ignored",
         {.local = e1,
          .base = Base{.folder_id = "other", .heads = {id(n2)}, .base_data = fingerprint(e1)},
          .nodes = {n0, n1}},
         {.result = "conflict", .versions = {id(n1)}}},
        {"a node of another vault",
         {.local = e1, .nodes = {n0, alien}},
         {.result = std::string(kFailureText)}},
        {"a local vault the session cannot open",
         {.local = foreign, .nodes = {n0}},
         {.result = vault.session.open(foreign).error()}},
        {"an import keeps a foreign local vault as a copy",
         {.local = foreign, .nodes = {n0, n1}, .choice = "import:" + id(n1)},
         {.result = "synced", .pulled = fp(e2), .copies = 1, .saved = fp(e2)}},
        {"a meta that is no object",
         {.local = e1, .can_pull = false, .meta = Json::array()},
         {.result = "Ongeldige lokale instellingen."}},
        {"a null meta becomes an object",
         {.local = e1, .can_pull = false, .meta = nullptr},
         {.result = "synced", .node = true, .saved = fp(e1)}},
    };
    // The fields are compared one by one, so a failure names both the row and the part of the plan
    // that differs.
    for (const auto& c : cases) {
        const Seen got = seen(c.run);
        EXPECT_EQ(got.result, c.expected.result) << c.name;
        EXPECT_EQ(got.node, c.expected.node) << c.name;
        EXPECT_EQ(got.parents, c.expected.parents) << c.name;
        EXPECT_EQ(got.pulled, c.expected.pulled) << c.name;
        EXPECT_EQ(got.copies, c.expected.copies) << c.name;
        EXPECT_EQ(got.versions, c.expected.versions) << c.name;
        EXPECT_EQ(got.saved, c.expected.saved) << c.name;
        EXPECT_EQ(got.kept, c.expected.kept) << c.name;
    }
}

// Pins down the stored form of a conflict copy and the text of the replies, which the table above
// does not look at.
TEST_F(Plans, ConflictCopiesAndTheReplyHaveTheirExactShape) {
    const Node n0 = node(e1);
    const Node n1 = node(e2, {&n0});
    vesmar_app::Record record;
    // A local e3 with no base matches neither node, so choosing n1 has to keep it as a copy.
    record.envelope = e3;
    record.meta["kept"] = "yes";
    clock.advance(std::chrono::milliseconds(5));
    // Pulling is not allowed here, yet the plan succeeds because n1 is chosen explicitly.
    auto planned =
        plan(record, {n0, n1}, vault.session, folder, false, n1.body.id.text(), clock, id_source).value();
    // ASSERT and not EXPECT, because the next line indexes the first copy and must not run on an
    // empty list.
    ASSERT_EQ(planned.record->archives.size(), 1U);
    const Json& copy = planned.record->archives[0];
    // The copy's time is the clock's wall time in milliseconds, stored as a string; in the reply
    // below, a version's time is a number.
    EXPECT_EQ(copy.at("createdAt"), std::to_string(vesmar_app::wall_ms(clock)));
    EXPECT_EQ(copy.at("envelope"), e3.to_value());
    // A new copy has no "saved" key, so it is not yet one that may be dropped to make room.
    EXPECT_EQ(copy.size(), 2U);
    // Keys of the meta that the sync does not own must survive when the base is written.
    EXPECT_EQ(planned.record->meta.at("kept"), "yes");
    const auto reply = vesmar_core::dump_compact(planned.outcome.to_value()).value();
    // Just the start is compared, as the envelope's contents are long. It shows the key order and
    // that an empty detail is still written out.
    EXPECT_TRUE(
        std::string(reply.data(), reply.size()).starts_with("{\"detail\":\"\",\"envelope\":{\"cipher\":"));

    // The same record serves again, since the first plan put its changes in `planned.record`.
    // Without a choice, e3 against n1 is now a conflict.
    auto conflict =
        plan(record, {n0, n1}, vault.session, folder, true, std::nullopt, clock, id_source).value();
    const auto text = vesmar_core::dump_compact(conflict.outcome.to_value()).value();
    // The whole reply is compared, which also shows that a conflict carries no envelope and that
    // n0, being no head, is not offered.
    EXPECT_EQ(
        std::string(text.data(), text.size()),
        "{\"detail\":\"Er is niets overschreven. Kies welke kluis verdergaat; de andere versies blijven "
        "versleuteld bewaard.\",\"kind\":\"conflict\",\"label\":\"Twee versies \u2014 kies een kopie\","
        "\"versions\":[{\"createdAt\":1750000000000,\"device\":\"Windows\",\"id\":\"" +
            n1.body.id.text() + "\"}]}");
}

// Covers how a stored base is read back: which forms are accepted, and that a malformed one counts
// as no base at all.
TEST(DriveBase, ReadingRules) {
    // Flattens a base to "folder|heads|data", with a comma after each head and "none" for missing
    // data. An empty base thus reads "||none".
    const auto read = [](std::string_view meta) {
        const Base base =
            Base::from_meta(vesmar_core::parse_json(meta, vesmar_core::DuplicateKeys::Refuse).value());
        std::string out = base.folder_id + "|";
        for (const auto& head : base.heads) {
            out += head + ",";
        }
        return out + "|" + base.base_data.value_or("none");
    };
    // The unknown key "x" is ignored and does not spoil the base.
    EXPECT_EQ(read(R"({"drive":{"folderId":"f","heads":["a","b"],"baseData":"d","x":1}})"), "f|a,b,|d");
    EXPECT_EQ(read(R"({"drive":{"folderId":"f","heads":[],"baseData":null}})"), "f||none");
    EXPECT_EQ(read(R"({"drive":{"folderId":"f","heads":[]}})"), "f||none");
    // The array form is read by position: folder id, heads, base data.
    EXPECT_EQ(read(R"({"drive":["f",["a"],"d"]})"), "f|a,|d");
    // One bad field discards the whole base: with a numeric "baseData" even the valid folder id
    // "f" is dropped. The array form needs all three places, whereas an object may leave out
    // "baseData".
    for (const std::string_view empty :
         {R"({})", R"([])", R"({"drive":{"heads":[]}})", R"({"drive":{"folderId":1,"heads":[]}})",
          R"({"drive":{"folderId":"f","heads":[1]}})", R"({"drive":["f",["a"]]})",
          R"({"drive":{"folderId":"f","heads":[],"baseData":5}})"}) {
        EXPECT_EQ(read(empty), "||none") << empty;
    }
}

} // namespace
