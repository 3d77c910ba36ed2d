// On phones the locked screen may try quick unlock by itself once per visit; a visit ends with
// every lock. The desktop page never asks for quick unlock, so it only keeps the visit count.
export class BiometricEntry {
  #tried = false;

  // True the first time it is asked in a visit, false after that.
  claimAutomaticAttempt() {
    if (this.#tried) return false;
    this.#tried = true;
    return true;
  }

  reset() {
    this.#tried = false;
  }
}
