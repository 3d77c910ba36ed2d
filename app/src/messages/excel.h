/*
 * Fixed Dutch strings for writing, checking and reading workbooks, kept as inline constexpr views
 * over literals that live as long as the program. Most are complete sentences to pass on
 * unchanged; those with {} are patterns whose slot must be filled first. Several quote a limit in
 * words or digits, so the text and the limit it describes have to change together.
 */
#pragma once
// The spreadsheet code's own texts, spelled once; the page shows them as they are and the English
// interface translates them by exact match.

#include <string_view>

namespace vesmar_app::excel::messages {

// Export
inline constexpr std::string_view kExtraFieldsNotExported = "Extra velden konden niet worden geëxporteerd.";
inline constexpr std::string_view kCellTooLong =
    "Een veld is te lang voor Excel. Gebruik de versleutelde back-up.";
inline constexpr std::string_view kWorkbookNotMade = "Het Excel-bestand kon niet worden gemaakt.";

// Safety pre-check
inline constexpr std::string_view kFileTooLarge = "Kies een Excel-bestand van maximaal 8 MB.";
// Covers two cases in one sentence: a file that is not .xlsx and one locked with a file password.
inline constexpr std::string_view kNotAnArchive = "Kies een .xlsx-bestand zonder bestandswachtwoord.";
inline constexpr std::string_view kTooManyParts = "Dit Excel-bestand bevat te veel onderdelen.";
inline constexpr std::string_view kEntryNotOpened = "Het Excel-bestand is beschadigd of versleuteld.";
inline constexpr std::string_view kBadEntryName = "Ongeldige bestandsnaam in Excel.";
// Speaks of the unpacked size, where kFileTooLarge speaks of the file as chosen: a small archive
// can unpack to far more than 8 MB.
inline constexpr std::string_view kUnpackedTooLarge = "Het uitgepakte Excel-bestand is te groot of ongeldig.";
inline constexpr std::string_view kMacrosOrLinks =
    "Gebruik een .xlsx-bestand zonder macro's of externe koppelingen.";
inline constexpr std::string_view kEntryNotRead = "Het Excel-bestand kon niet worden gelezen.";
inline constexpr std::string_view kPartTooLarge = "Het Excel-bestand is te groot.";
inline constexpr std::string_view kTooManySheets = "Gebruik een Excel-bestand met maximaal acht tabbladen.";
inline constexpr std::string_view kDamagedXml = "Het Excel-bestand is beschadigd.";
inline constexpr std::string_view kDoctype = "XML-documenttypen worden niet ondersteund.";
inline constexpr std::string_view kTooManyRows = "Dit Excel-tabblad heeft te veel rijen.";
inline constexpr std::string_view kTooManyColumns = "Dit Excel-tabblad heeft te veel kolommen.";
inline constexpr std::string_view kSheetTooLarge = "Dit Excel-tabblad is te groot.";
// The ï stands here as itself, not as an escape, so this header must be saved and compiled as
// UTF-8 to keep the bytes.
inline constexpr std::string_view kFormula =
    "Formules worden niet geïmporteerd. Plak eerst alleen de waarden als tekst in Excel.";
inline constexpr std::string_view kBadAttribute = "Ongeldige Excel-XML.";
// "2.000" is two thousand in Dutch notation. kRangeNotAtA1 quotes the same number, so both follow
// if it changes.
inline constexpr std::string_view kOutsideRange = "Gebruik maximaal 2.000 items en 80 kolommen, vanaf rij 1.";

// Import
inline constexpr std::string_view kNotOpened = "Dit .xlsx-bestand kon niet worden geopend.";
inline constexpr std::string_view kNoSheet = "Het Excel-bestand heeft geen tabblad.";
inline constexpr std::string_view kSheetNotRead = "Het eerste tabblad kon niet worden gelezen.";
inline constexpr std::string_view kSheetEmpty = "Het tabblad is leeg.";
inline constexpr std::string_view kRangeNotAtA1 =
    "Begin de kolomnamen in cel A1 en gebruik maximaal 2.000 items.";
// The slot takes the column name. The curly quotes around it are three bytes each in UTF-8 and
// part of the text.
inline constexpr std::string_view kUnknownColumn =
    "Onbekende kolom ‘{}’. Gebruik de kolommen uit een Vesmar-export.";
inline constexpr std::string_view kDuplicateColumns = "Er zijn dubbele kolomnamen in het Excel-bestand.";
inline constexpr std::string_view kNoTitleColumn = "De kolom Titel (of Title/Name) ontbreekt op rij 1.";
// The slot takes a row number: 7 gives "Rij 7 bevat een Excel-fout. Corrigeer die eerst." The
// other row texts work alike, and kNoTitleColumn calls the header row 1, so numbers counted from
// zero would point the user to the wrong row.
inline constexpr std::string_view kErrorCell = "Rij {} bevat een Excel-fout. Corrigeer die eerst.";
inline constexpr std::string_view kUnderEmptyHeader = "Rij {} bevat gegevens onder een lege kolomnaam.";
inline constexpr std::string_view kBadExtraField = "Extra veld op rij {} is geen geldige Vesmar-veldnotatie.";
inline constexpr std::string_view kUnknownType = "Onbekend itemtype op rij {}.";
inline constexpr std::string_view kFieldNotOfType = "Een veld op rij {} hoort niet bij dit itemtype.";
inline constexpr std::string_view kInvalidRow =
    "Rij {} is ongeldig: controleer Titel, veldlengtes en datums.";
inline constexpr std::string_view kNoItems = "Het tabblad bevat geen items om te importeren.";

} // namespace vesmar_app::excel::messages
