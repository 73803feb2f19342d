// Paths as the back end writes them (POSIX paths as text), for the file
// dialogs: where a dialog starts is the folder of the document or of the
// audited folder, never the program's working folder.

/** The folder a path lies in ("/" for a file at the root); null for a bare name. */
export function folderOf(path: string): string | null {
  const trimmed = path.length > 1 ? path.replace(/\/+$/, '') : path;
  const slash = trimmed.lastIndexOf('/');
  if (slash < 0 || trimmed === '/') return null;
  return slash === 0 ? '/' : trimmed.slice(0, slash);
}

/** `name` inside `folder`; the bare name when there is no folder. */
export function inFolder(folder: string | null | undefined, name: string): string {
  if (!folder) return name;
  return folder.endsWith('/') ? `${folder}${name}` : `${folder}/${name}`;
}
