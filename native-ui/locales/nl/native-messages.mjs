// The Dutch interface shows native texts as they come.
export function translateNativeMessage(message) {
  return message;
}
