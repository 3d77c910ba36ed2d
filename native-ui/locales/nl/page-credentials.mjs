// @ts-check
// Where the credential screens meet the application's state: their entry points, the recovery-key
// offer after a vault is made, and the adoption of a committed change. The screens themselves live in
// credential-flow, which reaches nothing of the state but what is handed in here.
import { invoke } from './native.mjs';
import { errorText } from './markup.mjs';
import { validateEnvelope } from './vault.mjs';
import { credentialFlow } from './credential-flow.mjs';
import {
  state, features, $, date, toast, recoveryState, runExclusive, epochGuard, moveEpoch, endAdopting,
} from './page-state.mjs';
import { closeModal, connectRecoveryOffer, connectVaultOpened, lock, openWorkspace } from './page-session.mjs';
import { registerActions } from './page-actions.mjs';
import { renderShell } from './page-workspace.mjs';
import { restoreEditorDraft } from './page-editor.mjs';

const RECOVERY_OFFER_MS = 800;
const CREDENTIALS_LOCKED = 'Je nieuwe beveiliging is opgeslagen. Open de kluis opnieuw met je nieuwe hoofdwachtwoord.';
const CREDENTIALS_SAVED = 'Nieuwe beveiliging opgeslagen. Kies een nieuwe Vesmar-map en koppel je apparaten opnieuw.';
const PAUSED = 'Synchronisatie gepauzeerd';

export function showRecoveryIntro() {
  if (!state.busy) features.credentialFlow?.recoverySettings();
}

export function showRecover() {
  if (!state.busy) features.credentialFlow?.recover();
}

// A change that a lock ended was never made. The user hears of it where the change can begin again:
// once a vault is open again (a new password, a new recovery key), or on the entry screen after the lock
// (a lost password), and not over a dialog that is open then, but when that one closes.
function tellLostChange() {
  if (!$('#modal').open) features.credentialFlow?.tellLost();
}

function watchForLostChanges() {
  connectVaultOpened((session) => {
    setTimeout(() => {
      if (state.session === session) tellLostChange();
    }, RECOVERY_OFFER_MS);
  });
  // Also after a lock, which closes the dialog: the close has run its course first.
  $('#modal').addEventListener('close', () => setTimeout(tellLostChange, 0));
}

// A new vault has the password alone; the recovery key is offered once the workspace has settled.
function offerRecoveryKey(session) {
  setTimeout(() => {
    if (state.session === session && recoveryState() === 'off' && !$('#modal').open) showRecoveryIntro();
  }, RECOVERY_OFFER_MS);
}

// The committed change's one new session becomes the open vault; a commit that a lock overtook leaves
// only its envelope, to be opened with the new password.
export async function adoptCredentials(answer) {
  features.serviceIcons?.reset();
  const envelope = validateEnvelope(answer.envelope);
  state.stored = envelope;
  if (answer.locked) {
    lock(CREDENTIALS_LOCKED);
    return;
  }
  moveEpoch();
  const session = { key: answer.key, envelope, entries: answer.entries, demo: false };
  const guard = epochGuard(session);
  endAdopting();
  state.drive = { configured: false, paused: true, label: PAUSED };
  state.revealed.clear();
  closeModal();
  openWorkspace(session, { curtain: false });
  toast(CREDENTIALS_SAVED);
  // The record now says the folder is paused; the status shows it.
  features.sync?.run();
  let drive;
  try {
    drive = await invoke('drive_status', {});
  } catch {
    return;
  }
  if (guard.moved()) return;
  state.drive = drive;
  renderShell({ keepPosition: true });
  // Drawing the workspace again clears the toast; the user has not read it yet.
  toast(CREDENTIALS_SAVED);
  restoreEditorDraft().catch(() => {});
}

export function installCredentialFlow() {
  features.credentialFlow = credentialFlow({
    modal: $('#modal'),
    invoke,
    getSession: () => state.session,
    getStored: () => state.session?.envelope ?? state.stored,
    epochGuard: () => epochGuard(),
    getBusy: () => state.busy,
    // A credential change keeps the vault's record under the host's own locks; a sync run may go on.
    exclusive: (work) => runExclusive(work, { sync: 'ignore' }),
    onCommit: adoptCredentials,
    errorText,
    canPrint: () => state.device?.platform === 'windows',
    date: () => date(Date.now()),
  });
  connectRecoveryOffer(offerRecoveryKey);
  watchForLostChanges();
  registerActions({
    'change-password': () => (state.busy ? undefined : features.credentialFlow.passwordSettings()),
    recovery: () => showRecoveryIntro(),
    'forgot-password': () => showRecover(),
  });
}
