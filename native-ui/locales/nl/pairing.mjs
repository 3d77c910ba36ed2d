// The former pairing of devices: a one-time code, typed or shown as a QR code, that joined a device
// to the online service through which earlier editions kept vaults in step. Devices now keep in step
// through a shared folder (drive-sync.mjs), and the host answers the former pairing's commands only
// that they are switched off. So nothing leads here any more: the entries that once opened these
// screens open the folder screen, and what is left of the former service is the no-folder status in
// sync.mjs. The module is still served and loaded with the rest of the page, and holds no screen, no
// state and no command.
export {};
