/*
 * Holds the fixed label strings as compile-time constants, with a compile-time check of the length
 * of each. The strings are pairwise different, and a new one has to differ from all of them, or
 * two uses would share a domain. A new label belongs in both lists.
 */
#pragma once
// Domain labels of the formats. They are shared by every edition that reads the same vaults, drafts,
// node files and caches: changing one makes everything written under the old value unreadable.

#include <string_view>

namespace vesmar_core::labels {

inline constexpr std::string_view kPasswordWrapV6 = "vesmar/v6/password-wrap/key";
inline constexpr std::string_view kPasswordWrapV1 = "vesmar/v1/password-wrap/key";
inline constexpr std::string_view kRecoveryCheck = "vesmar/recovery-key/check-symbols";
inline constexpr std::string_view kRecoveryWrapV6 = "vesmar/v6/recovery-wrap/key";
inline constexpr std::string_view kRecoveryWrapV1 = "vesmar/v1/recovery-wrap/key";
inline constexpr std::string_view kEditorDraft = "vesmar/sealed/editordraft";
inline constexpr std::string_view kDraftImage = "vesmar/sealed/draftimage";
inline constexpr std::string_view kRetiredEnvelope = "vesmar/sealed/retiredenvelope";
inline constexpr std::string_view kSealedFileName = "vsm/file";
inline constexpr std::string_view kDraftName = "draft1";
// The endings differ in form (key1, /1, /v0001, /v001) and are part of the value: making them
// uniform would change the labels.
inline constexpr std::string_view kDriveMacKey = "vesmar/drive/node-mac-key1";
inline constexpr std::string_view kNodeTag = "vesmar/drive/node-tag/1";
inline constexpr std::string_view kPresenceMacKey = "vesmar/drive/presence-mac-key/1";
inline constexpr std::string_view kPresenceTag = "vesmar/drive/presence-tag/1";
inline constexpr std::string_view kIconCacheKey = "vesmar/service-icons/cache-key/v0001";
inline constexpr std::string_view kIconFileName = "vesmar/service-icons/file-name/v001";
inline constexpr std::string_view kIconCacheEntry = "vesmar/service-icons/cache-entry";

// The size leaves out the literal's closing zero byte: 7 for "vesmar/", 3 for "v6/", 14 for
// "password-wrap/" and 3 for "key" make 27. An added or dropped character stops the build; an edit
// that keeps the length, such as v6 turned into v1, does not.
static_assert(kPasswordWrapV6.size() == 27);
static_assert(kPasswordWrapV1.size() == 27);
static_assert(kRecoveryCheck.size() == 33);
static_assert(kRecoveryWrapV6.size() == 27);
static_assert(kRecoveryWrapV1.size() == 27);
static_assert(kEditorDraft.size() == 25);
static_assert(kDraftImage.size() == 24);
static_assert(kRetiredEnvelope.size() == 29);
static_assert(kSealedFileName.size() == 8);
static_assert(kDraftName.size() == 6);
static_assert(kDriveMacKey.size() == 26);
static_assert(kNodeTag.size() == 23);
static_assert(kPresenceMacKey.size() == 31);
static_assert(kPresenceTag.size() == 27);
static_assert(kIconCacheKey.size() == 36);
static_assert(kIconFileName.size() == 35);
static_assert(kIconCacheEntry.size() == 32);

} // namespace vesmar_core::labels
