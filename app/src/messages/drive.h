/*
 * Compile-time Dutch strings for folder synchronisation, held as inline constexpr views over
 * literals, so the program shares one object per text and nothing is allocated or freed. There is
 * no control flow: code picks a text by name and hands it on unchanged. Where a static_assert
 * follows a constant, the build stops if the length in bytes drifts. An edit that keeps the length
 * still compiles, so the assert supports a comparison with the catalog and does not replace it.
 */
#pragma once
// The texts of folder synchronisation, spelled exactly as the page and its English catalog know them.

#include <string_view>

namespace vesmar_app::drive::texts {

// Every malformed, foreign or altered file of the folder: no detail of the cause reaches the user.
inline constexpr std::string_view kFailure =
    "Een Vesmar-versie in de map is ongeldig of hoort bij een andere kluis. Je lokale kluis blijft bewaard.";
// Counts UTF-8 bytes without the terminating null. This text is pure ASCII, so bytes equal
// characters: 70 for the first sentence, one space and 31 for the second make 102.
static_assert(kFailure.size() == 102);

// Folder record
inline constexpr std::string_view kFolderUnreadable = "De mapinstelling kon niet worden gelezen.";
inline constexpr std::string_view kChooseFolderAgain = "Kies je Vesmar-map opnieuw.";

// Scan, writing, moving, removal
inline constexpr std::string_view kFolderUnavailable = "De Vesmar-map is niet beschikbaar.";
// Says "de Vesmar-map" where kChooseFolderAgain says "je Vesmar-map" and kChooseMapAgain says only
// "de map". They are three distinct texts to a catalog that goes by exact spelling, so they cannot
// be merged.
inline constexpr std::string_view kChooseTheFolderAgain = "Kies de Vesmar-map opnieuw.";
inline constexpr std::string_view kFolderIncomplete = "De map kon niet volledig worden gelezen.";
inline constexpr std::string_view kNotDownloaded =
    "Een Vesmar-versie is nog niet gedownload. Bewaar de map lokaal en probeer opnieuw.";
// States that nothing was overwritten, which holds only where the work stops before it replaces a
// file.
inline constexpr std::string_view kTooManyVersions =
    "Deze map bevat te veel Vesmar-versies. Er is niets overschreven.";
inline constexpr std::string_view kDataFolderNotMade = "De gegevensmap kon niet worden gemaakt.";
inline constexpr std::string_view kFolderNotWritable = "De map is niet beschrijfbaar.";
inline constexpr std::string_view kWriteFailed = "Schrijven naar de map is mislukt.";
inline constexpr std::string_view kNotStoredSafely =
    "Deze versie kon niet veilig in de map worden opgeslagen.";
inline constexpr std::string_view kChooseMapAgain = "Kies de map opnieuw.";

// Heads and the plan
inline constexpr std::string_view kNotDelivered =
    "iCloud heeft nog niet alle versies afgeleverd. Je lokale kluis blijft bewaard; Vesmar probeert het "
    "opnieuw.";
// Adjacent literals join without a separator, so the space that ends the first belongs to the
// text: 99 bytes plus 8 make 107.
static_assert(kNotDelivered.size() == 107);
inline constexpr std::string_view kTooManyHeads =
    "Er zijn te veel verschillende versies. Je lokale kluis blijft bewaard.";
static_assert(kTooManyHeads.size() == 70);
inline constexpr std::string_view kBaseHeadMissing =
    "Een eerder ontvangen versie ontbreekt in de map. Je lokale kluis blijft bewaard. Wacht op iCloud of "
    "kies de oorspronkelijke map opnieuw.";
// Joined in the same way: 100 bytes, with the space after "of", plus 36.
static_assert(kBaseHeadMissing.size() == 136);
// vesmar_app::messages has a constant of this name with a different text, so using-directives for
// both namespaces would make the name ambiguous.
inline constexpr std::string_view kOpenVaultFirst =
    "Open eerst een kluis of kies een bestaande versie uit de map.";
static_assert(kOpenVaultFirst.size() == 61);
inline constexpr std::string_view kVersionChanged =
    "Deze versie is ondertussen veranderd. Controleer de map opnieuw.";
static_assert(kVersionChanged.size() == 64);
inline constexpr std::string_view kTooManyConflictCopies =
    "Er zijn te veel conflictarchieven. Exporteer je kopie\u00ebn; er is niets vervangen.";
static_assert(kTooManyConflictCopies.size() == 80);
inline constexpr std::string_view kInvalidLocalSettings = "Ongeldige lokale instellingen.";

inline constexpr std::string_view kSyncedLabel = "Map bijgewerkt";
inline constexpr std::string_view kPendingLabel = "Nieuwe versie wacht tot je klaar bent";
inline constexpr std::string_view kConflictLabel = "Twee versies \u2014 kies een kopie";
static_assert(kConflictLabel.size() == 31);
inline constexpr std::string_view kConflictDetail =
    "Er is niets overschreven. Kies welke kluis verdergaat; de andere versies blijven versleuteld bewaard.";

// Presence
inline constexpr std::string_view kPresenceBusy = "Apparatenoverzicht is in gebruik.";
inline constexpr std::string_view kInvalidDeviceFile = "Ongeldig apparaatbestand.";
inline constexpr std::string_view kDeviceFolderUnavailable = "De apparatenmap is niet beschikbaar.";
inline constexpr std::string_view kTooManyDeviceFiles = "Er staan te veel apparaatbestanden in deze map.";
inline constexpr std::string_view kDeviceFileUnavailable = "Apparaatbestand is niet beschikbaar.";
inline constexpr std::string_view kDeviceFileUnreadable = "Apparaatbestand kon niet worden gelezen.";
inline constexpr std::string_view kInvalidDeviceData = "Ongeldige apparaatgegevens.";
inline constexpr std::string_view kDeviceDataUnverified = "Apparaatgegevens konden niet worden geverifieerd.";
inline constexpr std::string_view kDeviceDataUnreadable = "Apparaatgegevens konden niet worden gelezen.";

// Commands
inline constexpr std::string_view kChooseFolderFirst = "Kies eerst je Vesmar-map.";
inline constexpr std::string_view kFolderOperationRunning = "Er loopt al een mapbewerking.";
inline constexpr std::string_view kNotDisconnected = "De map kon niet worden ontkoppeld.";
// The same wording as kVaultLockedShort in vesmar_app::messages; changing one alone makes the two
// differ on screen.
inline constexpr std::string_view kLockedWhileSyncing = "Je kluis is vergrendeld.";
inline constexpr std::string_view kUpdateFailed = "Bijwerken is mislukt.";
inline constexpr std::string_view kPickFolderTitle = "Kies je Vesmar-map in iCloud Drive";

} // namespace vesmar_app::drive::texts
