// The line icons of the interface, drawn on a 24 by 24 grid in the current text colour.
export { default as CheckCircleIcon } from './CheckCircleIcon.svelte';
export { default as ChevronDownIcon } from './ChevronDownIcon.svelte';
export { default as ChevronLeftIcon } from './ChevronLeftIcon.svelte';
export { default as CopyIcon } from './CopyIcon.svelte';
export { default as DriveIcon } from './DriveIcon.svelte';
export { default as ErrorCircleIcon } from './ErrorCircleIcon.svelte';
export { default as FolderIcon } from './FolderIcon.svelte';
export { default as HeartIcon } from './HeartIcon.svelte';
export { default as ImageIcon } from './ImageIcon.svelte';
export { default as PlayIcon } from './PlayIcon.svelte';
export { default as PlusIcon } from './PlusIcon.svelte';
export { default as RefreshIcon } from './RefreshIcon.svelte';
export { default as WarningIcon } from './WarningIcon.svelte';
