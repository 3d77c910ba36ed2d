/*
 * General Dutch and a few English strings for the host, grouped by the work that reports them and
 * held as inline constexpr views over literals, with no allocation and no state. Code selects one
 * by name and passes it on whole; none has a slot to fill. A changed byte still compiles, and
 * shows up only as a text the English interface no longer recognises. Many entries are close
 * variants of each other, so compare the wording, not just the name, before reusing one.
 */
#pragma once
// The host's own texts, spelled once. The page shows them as they are and the English interface
// translates them by exact match, so not a byte of them may change.

#include <string_view>

namespace vesmar_app::messages {

// Start-up and the private folder
inline constexpr std::string_view kBuildIsolation =
    "Deze Vesmar-build vereist zijn eigen app-id. Start een proefbuild nooit als je gewone Vesmar.";
inline constexpr std::string_view kAppStorageUnavailable = "Appopslag is niet beschikbaar.";

// Session table
inline constexpr std::string_view kSessionUnavailable = "Sessie is niet beschikbaar.";
// Asks the user to open the vault again, while kLockedMeanwhile only reports the lock and
// kLockedDuringDialog asks for another try. The choice decides what the user does next.
inline constexpr std::string_view kVaultLocked = "Je kluis is vergrendeld. Open hem opnieuw.";
inline constexpr std::string_view kLockedMeanwhile = "Je kluis is ondertussen vergrendeld.";

// Vault record
inline constexpr std::string_view kStorageError = "Opslagfout.";
inline constexpr std::string_view kLocalFileTooLarge = "Het lokale bestand is te groot.";
inline constexpr std::string_view kVaultUnreadable = "Je kluis kon niet worden gelezen.";
inline constexpr std::string_view kVaultFileDamaged = "Je kluisbestand is beschadigd.";
inline constexpr std::string_view kStorageNotLockable = "Opslag kon niet worden vergrendeld.";
inline constexpr std::string_view kStorageInUse = "Opslag is in gebruik.";
// Shares its first sentence with kChangedBeforeRestore and kChangedSincePrepare. Only the advice
// differs: try again, restore again, or close the window and start over.
inline constexpr std::string_view kVaultChangedMeanwhile =
    "Je kluis is ondertussen gewijzigd. Probeer opnieuw.";
inline constexpr std::string_view kUseRecoverySteps = "Gebruik de herstelstappen om je kluis te vervangen.";
// Differs from kUseRecoverySteps by the one word "beveiligde", so the two are separate entries for
// the translation.
inline constexpr std::string_view kUseSecureRecoverySteps =
    "Gebruik de beveiligde herstelstappen om je kluis te vervangen.";
// Asks for a deliberate choice of a new folder in order to resume synchronisation. The constant of
// the same name in vesmar_app::drive::texts only asks for a folder, so the namespace decides what
// the user reads.
inline constexpr std::string_view kChooseFolderFirst =
    "Kies eerst bewust een nieuwe Vesmar-map om synchronisatie te hervatten.";
inline constexpr std::string_view kReopenBeforeSaving =
    "Open je kluis opnieuw voordat je deze wijziging bewaart.";
inline constexpr std::string_view kLocalStorageUnavailable = "Lokale opslag is niet beschikbaar.";
// kStorageInUse says the same without "Lokale"; an exact match treats them as two texts.
inline constexpr std::string_view kLocalStorageInUse = "Lokale opslag is in gebruik.";

// Atomic JSON writer
inline constexpr std::string_view kSaveFailed = "Opslaan is mislukt.";
// The ë is written directly and takes two bytes in UTF-8. Saving this header in another encoding
// would change the text without touching a visible letter.
inline constexpr std::string_view kReserveCopiesTooLarge =
    "De lokale reservekopieën nemen te veel ruimte in.";

// Vault commands
inline constexpr std::string_view kCreateFailed = "De kluis kon niet worden gemaakt.";
inline constexpr std::string_view kUnlockFailed = "De kluis kon niet worden geopend.";
inline constexpr std::string_view kWrongVaultKey = "Onjuiste kluissleutel.";

// Sealed files
inline constexpr std::string_view kEncryptFailed = "Versleutelen is mislukt.";
inline constexpr std::string_view kInvalidSealedFile = "Ongeldig versleuteld bestand.";
inline constexpr std::string_view kOpenSealedFailed = "Openen is mislukt.";
// Names two possible causes, damage or another vault, and leaves open which of them applies.
inline constexpr std::string_view kSealedFileForeign =
    "Dit bestand is beschadigd of hoort bij een andere kluis.";

// The bridge: a command that failed in a way its own texts do not cover
inline constexpr std::string_view kReplyNotSent = "Het antwoord kon niet worden doorgegeven.";
inline constexpr std::string_view kCommandAborted = "De opdracht is onverwacht afgebroken.";

// Small host services
inline constexpr std::string_view kDateUnavailable = "De huidige datum kon niet worden vastgelegd.";
// This text, kAppStorageUnavailableEnglish and kLanguageNotSaved are already English, unlike their
// neighbours, so they read the same whichever interface language is active.
inline constexpr std::string_view kUnsupportedLanguage = "Unsupported language.";
// The English counterpart of kAppStorageUnavailable. Both are needed, since a text is shown as it
// stands and this one does not depend on a translation.
inline constexpr std::string_view kAppStorageUnavailableEnglish = "App storage is unavailable.";
inline constexpr std::string_view kLanguageNotSaved = "The language preference could not be saved.";
inline constexpr std::string_view kWindowUnavailable = "Het venster is niet beschikbaar.";
inline constexpr std::string_view kPrintUnavailable = "Afdrukken lukt niet op dit apparaat.";

// Sensitive clipboard
inline constexpr std::string_view kCannotCopyField = "Dit veld kan niet naar het klembord worden gekopieerd.";
inline constexpr std::string_view kClipboardUnavailable = "Klembord niet beschikbaar.";
inline constexpr std::string_view kCopyAborted = "Kopiëren is afgebroken.";
inline constexpr std::string_view kClipboardBusy = "Het klembord is in gebruik. Probeer opnieuw.";

// Facilities this edition does not offer
inline constexpr std::string_view kQuickUnlockUnavailable = "Snelle ontgrendeling is hier niet beschikbaar.";
// Explains that a Vesmar folder now does the synchronising and that the former online link is
// switched off, so it suits a refusal that a retry cannot change.
inline constexpr std::string_view kFormerPairingOff =
    "Deze versie gebruikt een Vesmar-map voor synchronisatie. De vroegere online koppeling is uitgeschakeld.";

// File dialogs
inline constexpr std::string_view kInvalidFileName = "Ongeldige bestandsnaam.";
inline constexpr std::string_view kInvalidFile = "Ongeldig bestand.";
// kImportTooLarge says "Dit bestand" and kExportTooLarge "Het exportbestand" for similar refusals;
// the three are not interchangeable under an exact match.
inline constexpr std::string_view kFileTooLarge = "Het bestand is te groot.";
inline constexpr std::string_view kFileNotSaved = "Het bestand kon niet worden bewaard.";
inline constexpr std::string_view kFileNotRead = "Het bestand kon niet worden gelezen.";
// Quotes 8 MB, as kFileTooLarge in vesmar_app::excel::messages does. The number is plain text, so
// a changed limit has to be carried over by hand.
inline constexpr std::string_view kChooseSmallerFile = "Kies een bestand van maximaal 8 MB.";

// Local reserve copies
inline constexpr std::string_view kInvalidReserveCopy = "Ongeldige reservekopie.";
inline constexpr std::string_view kReserveCopyNeedsPassword =
    "Deze reservekopie is beschermd met een eerder hoofdwachtwoord.";
// Says that the restore is blocked and the current vault stays as it is, so it is true only before
// anything has been replaced. The number ten is spelled out in the text and must agree with the
// limit in force. The space after "je" joins the two literals; without it the user would read
// "jehuidige".
inline constexpr std::string_view kTenReserveCopies =
    "Er zijn al tien lokale reservekopieën. Herstel is geblokkeerd om geen kopie te verliezen; je "
    "huidige kluis blijft behouden.";

// Backups
inline constexpr std::string_view kWaitForUpdate = "Wacht tot het bijwerken klaar is.";
inline constexpr std::string_view kUnknownExportKind = "Onbekende exportvorm.";
inline constexpr std::string_view kUnknownImportKind = "Onbekende importvorm.";
inline constexpr std::string_view kNoSuchReserveCopy = "Deze reservekopie bestaat niet.";
inline constexpr std::string_view kVaultEmpty = "Je kluis is leeg.";
inline constexpr std::string_view kInvalidExport = "Ongeldige export.";
inline constexpr std::string_view kExportTooLarge = "Het exportbestand is te groot.";
inline constexpr std::string_view kOpenVaultFirst = "Open eerst je kluis.";
inline constexpr std::string_view kLockedDuringDialog =
    "Je kluis is ondertussen vergrendeld. Probeer opnieuw.";
inline constexpr std::string_view kImportTooLarge = "Dit bestand is te groot.";
inline constexpr std::string_view kNotABackup = "Dit bestand is geen Vesmar-back-up.";
inline constexpr std::string_view kChangedBeforeRestore =
    "Je kluis is ondertussen gewijzigd. Herstel opnieuw.";

// Pictures for items
inline constexpr std::string_view kWaitAMoment = "Wacht even tot het bijwerken klaar is.";
inline constexpr std::string_view kPictureNotRead = "De afbeelding kon niet worden gelezen.";
// A limit on file size, twice the 8 MB of kChooseSmallerFile. kPictureTooManyPixels is about
// dimensions instead: a well-compressed picture can be far below 16 MB and still unpack to too
// many pixels.
inline constexpr std::string_view kPictureOver16MB = "Kies een afbeelding van maximaal 16 MB.";
inline constexpr std::string_view kPictureFormat = "Kies een PNG-, JPEG- of WebP-afbeelding.";
// Says "Deze" where kPictureNotRead says "De", the only difference between the two sentences.
inline constexpr std::string_view kPictureUnreadable = "Deze afbeelding kon niet worden gelezen.";
inline constexpr std::string_view kPictureTooManyPixels =
    "Deze afbeelding heeft te veel pixels. Kies een kleinere afbeelding.";
inline constexpr std::string_view kPictureNotProcessed = "De afbeelding kon niet worden verwerkt.";
// Advises a smaller crop, not a smaller picture as kPictureTooManyPixels does, because here the
// result is too large for a record.
inline constexpr std::string_view kPictureTooLargeForRecord =
    "Deze afbeelding is te groot voor een record. Kies een kleinere uitsnede.";

// Editor drafts
inline constexpr std::string_view kDraftInvalid = "Ongeldig concept.";
inline constexpr std::string_view kDraftUnavailable = "Concept niet beschikbaar.";
inline constexpr std::string_view kDraftClosed = "Dit concept is gesloten.";
inline constexpr std::string_view kDraftUnreadable = "Concept kon niet worden gelezen.";
inline constexpr std::string_view kDraftTooLarge = "Het concept is te groot.";
inline constexpr std::string_view kDraftDamaged = "Het concept is beschadigd.";
// Repeats kDraftDamaged and adds that the vault has not changed, so it fits only where nothing was
// written to the vault.
inline constexpr std::string_view kDraftDamagedVaultUnchanged =
    "Het concept is beschadigd. Je kluis is niet gewijzigd.";
inline constexpr std::string_view kDraftImageMissing = "De conceptafbeelding ontbreekt.";
inline constexpr std::string_view kDraftImageInvalid = "Ongeldige conceptafbeelding.";

// Later subsystems: what their commands answer when their work ends without a result
inline constexpr std::string_view kDriveSyncFailed = "De map kon niet worden bijgewerkt.";
inline constexpr std::string_view kDrivePreviewFailed = "De map kon niet worden gelezen.";
inline constexpr std::string_view kDriveDevicesFailed = "Het apparatenoverzicht is niet beschikbaar.";
inline constexpr std::string_view kDriveConnectFailed = "De map kon niet worden gekoppeld.";
inline constexpr std::string_view kDriveDisconnectFailed = "Ontkoppelen is mislukt.";
// A status label, not a sentence, hence no full stop. Adding one would break the match.
inline constexpr std::string_view kDrivePaused = "Synchronisatie gepauzeerd";
inline constexpr std::string_view kExportFailed = "Exporteren is mislukt.";
inline constexpr std::string_view kImportFailed = "Importeren is mislukt.";
inline constexpr std::string_view kRestoreFailed = "Herstellen is mislukt.";
inline constexpr std::string_view kRecordImageFailed = "De afbeelding kon niet worden toegevoegd.";
inline constexpr std::string_view kPrepareCredentialsFailed = "De wijziging kon niet worden voorbereid.";
// Sends the user back to opening the vault, whereas kPrepareCredentialsFailed gives no next step.
inline constexpr std::string_view kCommitCredentialsFailed =
    "De wijziging kon niet worden opgeslagen. Open je kluis opnieuw.";
inline constexpr std::string_view kChangeUnavailable = "Deze wijziging is niet beschikbaar.";
inline constexpr std::string_view kUnknownCredentialChange = "Onbekende beveiligingswijziging.";
inline constexpr std::string_view kChangeGone = "Deze wijziging is verlopen. Begin opnieuw.";
// Begins like kChangeGone but also tells the user to open the vault first, so it suits the case
// where the vault is no longer open.
inline constexpr std::string_view kChangeExpired =
    "Deze wijziging is verlopen. Open de kluis en begin opnieuw.";
// Asks for the last four characters of the new recovery key. The count is fixed in the wording, so
// a check of another length would contradict what the user is told.
inline constexpr std::string_view kTypeLastFour = "Typ de laatste vier tekens van je nieuwe herstelsleutel.";
inline constexpr std::string_view kChangedSincePrepare =
    "Je kluis is ondertussen gewijzigd. Sluit dit venster en begin opnieuw.";
inline constexpr std::string_view kServiceIconUnavailable = "Het diensticoon is niet beschikbaar.";
// An icon fetch that was running when the vault was locked.
inline constexpr std::string_view kVaultLockedShort = "Je kluis is vergrendeld.";

} // namespace vesmar_app::messages
