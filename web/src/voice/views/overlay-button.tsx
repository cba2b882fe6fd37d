import type { JSX } from 'solid-js';

/** The overlays' small square buttons, lit when on or dangerous. */
export function OverlayButton(props: {
  title: string;
  label?: string;
  onClick: () => void;
  on?: boolean;
  danger?: boolean;
  testid: string;
  children: JSX.Element;
}) {
  return (
    <button
      type="button"
      title={props.title}
      aria-label={props.label ?? props.title}
      data-testid={props.testid}
      class="inline-flex h-7 w-7 items-center justify-center rounded-md hover:bg-surface-3"
      classList={{ 'bg-accent text-white': !!props.on, 'bg-danger text-white': !!props.danger }}
      onClick={() => props.onClick()}
    >
      {props.children}
    </button>
  );
}
