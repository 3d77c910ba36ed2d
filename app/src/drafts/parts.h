#pragma once
// The parts of the host that a draft command touches: the session table, whose keys seal the drafts and
// whose lock serialises their file work; this process's leases; and where the vault record lies, beside
// which the draft files are kept.

#include "app/src/drafts/leases.h"
#include "app/src/record/record_home.h"

namespace vesmar_app {
class Sessions;
} // namespace vesmar_app

namespace vesmar_app::drafts {

struct Parts {
    Sessions& sessions;
    DraftLeases& leases;
    RecordHome home;
};

} // namespace vesmar_app::drafts
