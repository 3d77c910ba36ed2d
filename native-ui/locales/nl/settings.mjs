// @ts-check
// The dialogs behind the settings page and the sign-in footers: the interface language, About and the
// privacy statement, which work with and without an open vault; and the markup of the service-icon
// setting, whose flow lives with the icon loader.
import { errorText } from './markup.mjs';
import { invoke } from './native.mjs';
import { currentLanguage, localStorageOrNull, saveLanguage } from './interface-language.mjs';
import { aboutMarkup, dialogHeading } from './about.mjs';
import { privacyContent } from './privacy-content.mjs';

const $ = (selector) => document.querySelector(selector);

// The heading, the label and the names of the languages read the same in both interfaces.
export function languageMarkup(language) {
  const option = (value, name) => `<option value="${value}" lang="${value}"${value === language ? ' selected' : ''}>${name}</option>`;
  return (
    dialogHeading('Language / Taal') +
    '<form id="language-form" class="about-copy">' +
    '<label for="interface-language">App language / Taal van de app</label>' +
    `<select id="interface-language">${option('en', 'English')}${option('nl', 'Nederlands')}</select>` +
    '<p>Je kluis wordt vergrendeld wanneer je de taal verandert.</p>' +
    '<div class="modal-footer">' +
    '<button class="button" type="button" data-action="close-modal">Annuleren</button>' +
    '<button class="button primary" type="submit">Toepassen</button>' +
    '</div></form>'
  );
}

export function privacyMarkup(language) {
  return (
    dialogHeading('Privacy') +
    `<div class="about-copy privacy-copy">${privacyContent(language)}</div>` +
    '<div class="modal-footer"><button class="button" type="button" data-action="close-modal">Gereed</button></div>'
  );
}

// `enabled`: whether icons are fetched automatically now.
export function serviceIconsMarkup(enabled) {
  return (
    dialogHeading('Diensticonen') +
    '<div class="about-copy">' +
    '<p>Herken diensten sneller aan hun eigen logo, met een warme messing omlijsting en lichte patina.</p>' +
    '<p>Vesmar haalt het openbare icoon rechtstreeks bij de website op. Alleen het domein wordt gebruikt; je ' +
    'gebruikersnaam, wachtwoord en notities worden niet meegestuurd.</p>' +
    '<p>De iconen worden versleuteld op dit apparaat bewaard. Bij uitschakelen blijven eerder bewaarde iconen zichtbaar.</p>' +
    '<p id="icons-error" class="form-error" role="alert"></p>' +
    '</div>' +
    '<div class="modal-footer">' +
    '<button class="button" type="button" data-action="close-modal">Gereed</button>' +
    '<button id="toggle-service-icons" class="button primary" type="button">' +
    `${enabled ? 'Automatisch ophalen uitschakelen' : 'Automatisch ophalen inschakelen'}</button>` +
    '</div>'
  );
}

// Every native session ends before the choice is stored: the page locks itself (`lockPage`), then asks
// the host once more, so that nothing of the vault outlives the reload into the other language.
export async function applyLanguage(code, { storage, reload, lockPage }) {
  await saveLanguage(code, {
    storage,
    native: (language) => invoke('set_interface_language', { language }),
    lock: async () => {
      lockPage();
      await invoke('lock_sessions', {});
    },
    reload,
  });
}

/**
 * What the page hands the settings dialogs: its state (the host's facts for About), its lock and
 * dialog, the toast, and the exclusive run that the change of language goes through.
 * @typedef {object} SettingsApp
 * @property {{ appInfo: object }} state
 * @property {(message?: string) => void} lock
 * @property {(markup: string) => void} showModal
 * @property {() => void} closeModal
 * @property {(text: string) => void} toast
 * @property {(work: (run: { idle: () => void, keep: () => void }) => Promise<void>, options: { sync: 'ignore' }) => Promise<unknown>} runExclusive
 */

// The three dialogs, on the application's state and dialog, which the application hands in.
/** @param {SettingsApp} app */
export function settingsDialogs({ state, lock, showModal, closeModal, toast, runExclusive }) {
  function showLanguage() {
    const opened = currentLanguage();
    showModal(languageMarkup(opened));
    $('#language-form').addEventListener('submit', async (event) => {
      event.preventDefault();
      const chosen = $('#interface-language').value;
      if (chosen === opened) {
        closeModal();
        return;
      }
      // No vault outlives the change, so no sync run is in its way.
      await runExclusive(
        async (run) => {
          try {
            await applyLanguage(chosen, {
              storage: localStorageOrNull(),
              reload: () => window.location.reload(),
              lockPage: () => {
                lock('');
                run.keep();
              },
            });
          } catch (error) {
            run.idle();
            toast(errorText(error));
          }
        },
        { sync: 'ignore' },
      );
    });
  }

  function showAbout() {
    showModal(aboutMarkup(state.appInfo));
  }

  function showPrivacy() {
    showModal(privacyMarkup(currentLanguage()));
  }

  return { showLanguage, showAbout, showPrivacy };
}
