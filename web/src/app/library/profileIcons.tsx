// The built-in profile icons, drawn as 24 x 24 line icons in the text colour, and the one
// component that shows a profile's icon whether it is built in or an uploaded picture.

import type { JSX } from "preact";
import { DEFAULT_ICON, isImageIcon } from "../../workspaces/workspaces";

type Shape = () => JSX.Element;

const FILLED = { fill: "currentColor", stroke: "none" };

const SHAPES: Readonly<Record<string, Shape>> = {
  // A master meter held under its ceiling.
  "profile-master": () => (
    <>
      <path d="M3 5h18" stroke-dasharray="2 2.5" />
      <path d="M6.5 20V11M12 20V8M17.5 20v-7" stroke-width="3" />
      <path d="M3 20.5h18" />
    </>
  ),
  "profile-mix": () => (
    <>
      <path d="M6 3.5v9M6 16.5v4M12 3.5v3M12 10.5v10M18 3.5v7M18 14.5v6" />
      <rect x="3.5" y="12.5" width="5" height="4" rx="1" />
      <rect x="9.5" y="6.5" width="5" height="4" rx="1" />
      <rect x="15.5" y="10.5" width="5" height="4" rx="1" />
    </>
  ),
  "profile-vocal": () => (
    <>
      <rect x="8.5" y="2.5" width="7" height="12" rx="3.5" />
      <path d="M5 11.5a7 7 0 0 0 14 0M12 18.5v3M8.5 21.5h7" />
    </>
  ),
  // An electric guitar: body low left, neck to the head at the top right.
  "profile-guitar": () => (
    <>
      <path d="M11.2 9.6c-1.5-1.4-3.7-1.2-4.8.4-.5.8-.8 1.6-1.7 2-1.6.6-2.7 2-2.2 4 .5 2 2.3 3.8 4.3 4.3 2 .5 3.4-.6 4-2.2.4-.9 1.2-1.2 2-1.7 1.6-1.1 1.8-3.3.4-4.8z" />
      <path d="M12.3 11.7l7.2-7.2M18 3l3 3" />
      <circle cx="8.7" cy="15.3" r="1.4" />
      <path d="M6.5 13.6l3.9 3.9" />
    </>
  ),
  "profile-keys": () => (
    <>
      <rect x="2.5" y="4.5" width="19" height="15" rx="2" />
      <path d="M8.8 13.5v6M15.2 13.5v6" />
      <rect x="6.8" y="4.5" width="4" height="9" rx="0.8" {...FILLED} />
      <rect x="13.2" y="4.5" width="4" height="9" rx="0.8" {...FILLED} />
    </>
  ),
  "profile-drums": () => (
    <>
      <ellipse cx="12" cy="12" rx="8.5" ry="3" />
      <path d="M3.5 12v5c0 1.7 3.8 3 8.5 3s8.5-1.3 8.5-3v-5M8 14.7v5M16 14.7v5" />
      <path d="M5 3l5.5 7M19 3l-5.5 7" />
    </>
  ),
  "profile-monitor": () => (
    <>
      <rect x="5" y="2.5" width="14" height="19" rx="2.5" />
      <circle cx="12" cy="7" r="1.8" />
      <circle cx="12" cy="14.5" r="4" />
      <circle cx="12" cy="14.5" r="1" {...FILLED} />
    </>
  ),
  // A mixing desk seen from the front: sloping top with its faders, on two legs.
  "profile-studio": () => (
    <>
      <path d="M2.5 16.5 4.5 6.5h15l2 10z" />
      <path d="M5 16.5v4M19 16.5v4M7.8 9v5M12 9v5M16.2 9v5" />
      <path d="M6.8 11.5h2M11 10h2M15.2 12.5h2" stroke-width="2.2" />
    </>
  ),
  "profile-headphones": () => (
    <>
      <path d="M4 15v-3a8 8 0 0 1 16 0v3" />
      <rect x="2.5" y="14" width="5" height="7" rx="1.8" />
      <rect x="16.5" y="14" width="5" height="7" rx="1.8" />
    </>
  ),
  "profile-spark": () => (
    <>
      <path d="M10 3.5l1.8 5 5 1.8-5 1.8-1.8 5-1.8-5-5-1.8 5-1.8z" />
      <path d="M18 14.5l.9 2.4 2.4.9-2.4.9-.9 2.4-.9-2.4-2.4-.9 2.4-.9z" />
      <path d="M18.5 3v3M17 4.5h3" />
    </>
  ),
};

export function hasProfileShape(icon: string): boolean {
  return Object.prototype.hasOwnProperty.call(SHAPES, icon);
}

export interface ProfileIconProps {
  icon: string;
  /** A CSS length; without it the icon is 1em square (the style sheet's default). */
  size?: string;
}

/**
 * An uploaded picture is shown only through an image's source, and only when it is an image data
 * URL: the text is the user's and never becomes markup. Anything unknown shows the default icon.
 */
export function ProfileIcon({ icon, size }: ProfileIconProps) {
  const box = size ? { width: size, height: size } : undefined;
  if (isImageIcon(icon)) {
    return <img class="profile-icon profile-image" src={icon} alt="" style={box} draggable={false} />;
  }
  const shape = SHAPES[hasProfileShape(icon) ? icon : DEFAULT_ICON];
  return (
    <svg
      class="profile-icon"
      viewBox="0 0 24 24"
      style={box}
      fill="none"
      stroke="currentColor"
      stroke-width="1.7"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      data-icon={icon}
    >
      {shape()}
    </svg>
  );
}
