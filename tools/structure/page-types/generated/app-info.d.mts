// The application record that the build writes beside the page's modules.
export const APP_INFO: {
  name: string;
  version: string | null;
  author: string | null;
  copyright: string | null;
  platform: string;
  testMode: boolean;
  legacyOnlineSync: boolean;
  biometricAutoFill: boolean;
  interfaceLanguage: string;
};
