// @ts-check
// The workspace's actions and motion, installed once at start-up.
import { ViewTransitions } from './view-transitions.mjs';
import { installElasticScroll } from './elastic-scroll.mjs';
import { SwipeActions } from './swipe-actions.mjs';
import { state, features, $, isNarrow } from './page-state.mjs';
import { registerActions, listButtons } from './page-actions.mjs';
import {
  current, copy, renderList, updateWorkspaceView, toggleAllCategories, onGroupToggle, openList, openItem, mobileBack,
  showCategories, showSettings, chooseTypeFilter, revealField, copyField, toggleFavorite, viewImage,
} from './page-workspace.mjs';
import { showEditor, showGenerator, regenerate, generateInto } from './page-editor.mjs';
import { confirmDelete, restoreFromBin, confirmForGood } from './page-bin.mjs';

export function installWorkspace() {
  registerActions({
    settings: () => showSettings(),
    'toggle-categories': () => toggleAllCategories(),
    'mobile-back': () => mobileBack(),
    'mobile-categories': () => showCategories(),
    'mobile-favorites': () => openList({ filter: 'favorites' }),
    'mobile-bin': () => openList({ filter: 'bin' }),
    'choose-type-filter': () => chooseTypeFilter(),
    favorite: () => toggleFavorite(),
    'reveal-field': (button) => revealField(button),
    'copy-field': (button) => copyField(button),
    'view-image': () => viewImage(),
    add: () => showEditor(),
    edit: () => showEditor(true),
    generator: () => showGenerator(),
    regenerate: () => regenerate(),
    'copy-generated': () => {
      const output = $('#generated-password');
      return output && state.session ? copy(output.textContent) : undefined;
    },
    'generate-input': (button) => generateInto(button),
    delete: () => confirmDelete(),
    'delete-item': (button) => confirmDelete(button.dataset.deleteItem),
    'bin-restore': () => restoreFromBin(current()?.id),
    'bin-delete': () => confirmForGood(current()?.id),
    'bin-delete-item': (button) => confirmForGood(button.dataset.deleteItem),
    'bin-empty': () => confirmForGood(null),
  });
  listButtons.filter = (filter) => openList({ filter });
  listButtons.typeFilter = (type) => openList({ type });
  listButtons.item = (id) => openItem(id);

  const reduced = window.matchMedia('(prefers-reduced-motion: reduce)');
  features.transitions = new ViewTransitions({ document, reducedMotion: () => reduced.matches });
  features.swipe = new SwipeActions({ root: $('#app'), enabled: () => Boolean(state.session) && isNarrow() });
  installElasticScroll(document);
  reduced.addEventListener('change', () => features.transitions.cancel());
  window.matchMedia('(max-width: 700px)').addEventListener('change', () => {
    features.transitions.cancelNavigation();
    if (!state.session) return;
    renderList();
    updateWorkspaceView();
  });
  document.addEventListener('toggle', onGroupToggle, true);
}
