import { RAIL_WIDTH } from '../../state/pageNav';
import type { PageNavRailProps } from './types';

// The rail (thumbnails, issue badges, outline) plugs in here; until then it
// keeps its place in the layout and says honestly that it is empty.
export function PageNavRail(_props: PageNavRailProps) {
  return (
    <nav className="page-rail" style={{ width: RAIL_WIDTH }} aria-label="Document pages and outline">
      <p className="placeholder-note">Page thumbnails and the outline are not available in this build yet.</p>
    </nav>
  );
}
