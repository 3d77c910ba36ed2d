// The steps the editor benchmark times and the profile repeats: a new login's editor opened on the
// vault, and keys typed into a field while the page's clock measures, for each key, from the key event
// to the frame after its character reached the field.
export const TITLE = 'Kantoorrouter op de tweede verdieping';

export async function openNewLogin(page) {
  await page.click('.add-item');
  await page.click('[data-pick-type="login"]');
  await page.waitForSelector('#entry-title');
}

// Starts the count; `typedKeys` waits for the keys typed since and answers their times.
export async function timeKeys(page) {
  await page.evaluate(() => {
    window.__keyTimes = [];
    let pressed = null;
    document.addEventListener('keydown', (event) => {
      pressed = event.timeStamp;
    }, true);
    document.addEventListener('input', () => {
      const start = pressed;
      requestAnimationFrame(() => setTimeout(() => window.__keyTimes.push(performance.now() - start), 0));
    }, true);
  });
}

export async function typeInto(page, selector, text) {
  await page.focus(selector);
  await page.keyboard.type(text, { delay: 40 });
}

export async function typedKeys(page, count) {
  await page.waitForFunction((n) => window.__keyTimes.length >= n, count);
  return page.evaluate(() => window.__keyTimes);
}
