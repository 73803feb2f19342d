// A stand-in for IntersectionObserver (jsdom has none): tests see every
// observer's options and targets and say which targets come into range.
import { vi } from 'vitest';

export class FakeIntersectionObserver {
  static instances: FakeIntersectionObserver[] = [];
  readonly targets = new Set<Element>();
  disconnected = false;

  constructor(
    private readonly callback: IntersectionObserverCallback,
    readonly options: IntersectionObserverInit = {},
  ) {
    FakeIntersectionObserver.instances.push(this);
  }

  observe(target: Element): void {
    this.targets.add(target);
  }

  unobserve(target: Element): void {
    this.targets.delete(target);
  }

  disconnect(): void {
    this.disconnected = true;
    this.targets.clear();
  }

  takeRecords(): IntersectionObserverEntry[] {
    return [];
  }

  /** Reports the given observed elements as coming into range. */
  enter(targets: Element[]): void {
    const entries = targets
      .filter((t) => this.targets.has(t))
      .map((target) => ({ target, isIntersecting: true, intersectionRatio: 1 }) as unknown as IntersectionObserverEntry);
    if (entries.length > 0) this.callback(entries, this as unknown as IntersectionObserver);
  }

  /** The newest observer that is still connected. */
  static live(): FakeIntersectionObserver {
    const live = this.instances.filter((o) => !o.disconnected);
    if (live.length === 0) throw new Error('no live IntersectionObserver');
    return live[live.length - 1];
  }
}

export function installIntersectionObserver(): typeof FakeIntersectionObserver {
  FakeIntersectionObserver.instances = [];
  vi.stubGlobal('IntersectionObserver', FakeIntersectionObserver);
  return FakeIntersectionObserver;
}
